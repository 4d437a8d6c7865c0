# Installs the app, its desktop entry and icon, and the LV2 and VST3 bundles, and packages them
# as a .deb. Included by the top-level CMakeLists.txt after the plug-in targets exist.
#
# A plain `cmake --install build` installs for the user who configured the build: the app,
# entry and icon under ~/.local, the bundles in ~/.lv2 and ~/.vst3, where hosts look. Any other
# prefix, such as `--prefix /usr/local` or the package's /usr, gets the system-wide layout:
# <prefix>/bin, <prefix>/share and <prefix>/lib/lv2 and <prefix>/lib/vst3.

set (OSTREL_APP_ID "audio.tarvik.ostreltuner")

if (CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
    set (CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Where to install; ~/.local installs for one user" FORCE)
endif()

# The user layout applies when the prefix at install time is the configuring user's ~/.local.
set (user_home "$ENV{HOME}")
set (user_prefix "${user_home}/.local")

install (PROGRAMS "$<TARGET_FILE:OstrelTuner_Standalone>" DESTINATION bin RENAME ostrel-tuner)
install (FILES "${CMAKE_SOURCE_DIR}/packaging/${OSTREL_APP_ID}.svg" DESTINATION share/icons/hicolor/scalable/apps)
install (FILES "${CMAKE_SOURCE_DIR}/packaging/${OSTREL_APP_ID}.png" DESTINATION share/icons/hicolor/256x256/apps)

# Decided when installing, since `cmake --install --prefix` may change the prefix after the build.
# The desktop entry names the app by its full path: ~/.local/bin is not always on PATH.
install (CODE "
    if (CMAKE_INSTALL_PREFIX STREQUAL \"${user_prefix}\")
        set (ostrel_plugin_dirs \"${user_home}/.lv2\" \"${user_home}/.vst3\")
    else()
        set (ostrel_plugin_dirs \"\${CMAKE_INSTALL_PREFIX}/lib/lv2\" \"\${CMAKE_INSTALL_PREFIX}/lib/vst3\")
    endif()

    foreach (bundle IN ITEMS \"$<TARGET_FILE_DIR:OstrelTuner_LV2>\"
                            \"$<GENEX_EVAL:$<TARGET_PROPERTY:OstrelTuner_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>\")
        list (POP_FRONT ostrel_plugin_dirs destination)
        file (INSTALL DESTINATION \"\${destination}\" TYPE DIRECTORY FILES \"\${bundle}\" USE_SOURCE_PERMISSIONS)
    endforeach()

    set (OSTREL_APP_PATH \"\${CMAKE_INSTALL_PREFIX}/bin/ostrel-tuner\")
    file (READ \"${CMAKE_SOURCE_DIR}/packaging/${OSTREL_APP_ID}.desktop.in\" entry)
    string (CONFIGURE \"\${entry}\" entry @ONLY)
    file (WRITE \"${CMAKE_BINARY_DIR}/packaging/${OSTREL_APP_ID}.desktop\" \"\${entry}\")
    file (INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/applications\" TYPE FILE
          FILES \"${CMAKE_BINARY_DIR}/packaging/${OSTREL_APP_ID}.desktop\")")

#==============================================================================
# The package. dpkg-shlibdeps finds the libraries the binaries link; the framework opens the X
# libraries itself at run time, where it cannot see them, so they are named here. JACK is
# opened the same way but is optional: without it the app uses ALSA.
set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME ostrel-tuner)
set (CPACK_PACKAGE_VENDOR "Tarvik")
set (CPACK_PACKAGE_CONTACT "Tarvik")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "chromatic instrument tuner, as an app and as LV2 and VST3 plug-ins")
set (CPACK_DEBIAN_PACKAGE_DESCRIPTION
     "Play a note and read its name, its frequency, how many cents it is off and a flat, in tune or
sharp verdict, against a reference A from 430 Hz to 450 Hz. The audio passes through unchanged,
or muted, so the tuner can sit in a signal chain: as a standalone app on JACK or ALSA, or as an
LV2 or VST3 plug-in in hosts such as Ardour, Carla, Reaper or Bitwig.")
set (CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set (CPACK_PACKAGING_INSTALL_PREFIX /usr)
set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set (CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
set (CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack0")

include (CPack)
