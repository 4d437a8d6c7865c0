# Installs the app, the analyser and the state tool with their manual pages, the desktop entry
# and icon, the copyright and changelog, and the LV2 and VST3 bundles, and packages them as a
# .deb. Included by the top-level CMakeLists.txt after the plug-in and tool targets exist.
#
# A plain `cmake --install build` installs for the user who configured the build: the programs,
# pages, entry and icon under ~/.local, the bundles in ~/.lv2 and ~/.vst3, where hosts look. Any
# other prefix, such as `--prefix /usr/local` or the package's /usr, gets the system-wide layout:
# <prefix>/bin, <prefix>/share and <prefix>/lib/lv2 and <prefix>/lib/vst3.

set (OSTREL_APP_ID "audio.tarvik.ostreltuner")
# The tools installed beside the app; the face-rules tool serves only the tests.
set (ostrel_tools ostrel-tuner-analyse ostrel-tuner-state)

if (CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
    set (CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Where to install; ~/.local installs for one user" FORCE)
endif()

# The user layout applies when the prefix at install time is the configuring user's ~/.local.
set (user_home "$ENV{HOME}")
set (user_prefix "${user_home}/.local")

install (PROGRAMS "$<TARGET_FILE:OstrelTuner_Standalone>" DESTINATION bin RENAME ostrel-tuner)
install (TARGETS ${ostrel_tools} RUNTIME DESTINATION bin)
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
        get_filename_component (bundle_name \"\${bundle}\" NAME)
        file (GLOB_RECURSE bundle_objects \"\$ENV{DESTDIR}\${destination}/\${bundle_name}/*.so\")
        list (APPEND ostrel_binaries \${bundle_objects})
    endforeach()

    # `cmake --install --strip` and the package strip the app and the plug-ins, as install (TARGETS)
    # strips the tools.
    if (CMAKE_INSTALL_DO_STRIP)
        foreach (binary IN ITEMS \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/ostrel-tuner\" \${ostrel_binaries})
            execute_process (COMMAND \"${CMAKE_STRIP}\" \"\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()

    set (OSTREL_APP_PATH \"\${CMAKE_INSTALL_PREFIX}/bin/ostrel-tuner\")
    file (READ \"${CMAKE_SOURCE_DIR}/packaging/${OSTREL_APP_ID}.desktop.in\" entry)
    string (CONFIGURE \"\${entry}\" entry @ONLY)
    file (WRITE \"${CMAKE_BINARY_DIR}/packaging/${OSTREL_APP_ID}.desktop\" \"\${entry}\")
    file (INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/applications\" TYPE FILE
          FILES \"${CMAKE_BINARY_DIR}/packaging/${OSTREL_APP_ID}.desktop\")")

#==============================================================================
# The manual pages and the package's documents, gzipped as Debian wants them. The tools' pages
# are written at build time from what their --help prints, so they follow it; the app takes no
# options, and its page is short and written by hand.
find_program (HELP2MAN_PROGRAM help2man REQUIRED)
find_program (GZIP_PROGRAM gzip REQUIRED)
set (ostrel_packaging_dir "${CMAKE_BINARY_DIR}/packaging")
set (ostrel_tool_summaries "report how in tune a recording is, as Ostrel Tuner hears it"
                           "write and read Ostrel Tuner's saved state")

foreach (tool summary IN ZIP_LISTS ostrel_tools ostrel_tool_summaries)
    set (page "${ostrel_packaging_dir}/${tool}.1")
    # The version is given here, so the tools need no --version of their own.
    add_custom_command (OUTPUT "${page}.gz"
                        COMMAND "${HELP2MAN_PROGRAM}" --no-info --no-discard-stderr --section=1
                                "--version-string=${PROJECT_VERSION}" "--name=${summary}"
                                "--include=${CMAKE_SOURCE_DIR}/packaging/tools.h2m" "--output=${page}"
                                "$<TARGET_FILE:${tool}>"
                        COMMAND "${GZIP_PROGRAM}" -9nf "${page}"
                        DEPENDS ${tool} "${CMAKE_SOURCE_DIR}/packaging/tools.h2m"
                        COMMENT "Writing the manual page of ${tool} from its --help"
                        VERBATIM)
endforeach()

# The copyright file names the licence of the JUCE it is built with: GPL-3 (ISC for four
# modules) up to JUCE 7, AGPL-3 from JUCE 8 on.
if (JUCE_VERSION VERSION_LESS 8)
    file (READ "${CMAKE_SOURCE_DIR}/packaging/copyright-juce7" OSTREL_JUCE_COPYRIGHT)
else()
    file (READ "${CMAKE_SOURCE_DIR}/packaging/copyright-juce8" OSTREL_JUCE_COPYRIGHT)
endif()

configure_file ("${CMAKE_SOURCE_DIR}/packaging/copyright.in" "${ostrel_packaging_dir}/copyright" @ONLY)
configure_file ("${CMAKE_SOURCE_DIR}/packaging/ostrel-tuner.1.in" "${ostrel_packaging_dir}/ostrel-tuner.1" @ONLY)
configure_file ("${CMAKE_SOURCE_DIR}/packaging/changelog" "${ostrel_packaging_dir}/changelog" COPYONLY)

foreach (file IN ITEMS ostrel-tuner.1 changelog)
    add_custom_command (OUTPUT "${ostrel_packaging_dir}/${file}.gz"
                        COMMAND "${GZIP_PROGRAM}" -9nkf "${ostrel_packaging_dir}/${file}"
                        DEPENDS "${ostrel_packaging_dir}/${file}" VERBATIM)
endforeach()

list (TRANSFORM ostrel_tools APPEND ".1.gz" OUTPUT_VARIABLE ostrel_man_pages)
list (APPEND ostrel_man_pages ostrel-tuner.1.gz)
list (TRANSFORM ostrel_man_pages PREPEND "${ostrel_packaging_dir}/")
add_custom_target (ostrel-packaging-files ALL DEPENDS ${ostrel_man_pages} "${ostrel_packaging_dir}/changelog.gz")

install (FILES ${ostrel_man_pages} DESTINATION share/man/man1)
install (FILES "${ostrel_packaging_dir}/copyright" "${ostrel_packaging_dir}/changelog.gz"
         DESTINATION share/doc/ostrel-tuner)

#==============================================================================
# The package. dpkg-shlibdeps finds the libraries the binaries link; the framework opens the X
# libraries itself at run time, where it cannot see them, so they are named here. JACK is
# opened the same way but is optional: without it the app uses ALSA.
set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME ostrel-tuner)
set (CPACK_PACKAGE_VENDOR "Tarvik")
set (CPACK_PACKAGE_CONTACT "Tarvik <ostrel-tuner@tarvik.audio>")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "chromatic instrument tuner, as an app and as LV2 and VST3 plug-ins")
# Lines of at most 80 characters, as Debian's policy asks; CPack makes the blank line " .".
set (CPACK_DEBIAN_PACKAGE_DESCRIPTION
     "Play a note and read its name, its frequency, how many cents it is off and
a flat, in tune or sharp verdict, against a reference A from 430 Hz to 450 Hz.
The audio passes through unchanged, or muted, so the tuner can sit in a signal
chain: as a standalone app on JACK or ALSA, or as an LV2 or VST3 plug-in in
hosts such as Ardour, Carla, Reaper or Bitwig.

ostrel-tuner-analyse plays recordings through the same tuner and reports how
in tune each note was, as text, CSV, JSON or a plot; ostrel-tuner-state
writes and reads the tuner's saved state.")
set (CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set (CPACK_PACKAGING_INSTALL_PREFIX /usr)
set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_STRIP_FILES ON)
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set (CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
set (CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack0")

include (CPack)
