# ostrel_add_juce_modules (<target> MODULES <module>...)
#
# Compiles the given JUCE modules once, into one static library. Its include paths and compile
# definitions are re-exported, so the plug-in, the tests and the tools all see the modules exactly
# as they were built. Every library made here shares one configuration: a macro such as
# JUCE_MODAL_LOOPS_PERMITTED that differs between the library and its users breaks the ODR.

find_package (PkgConfig REQUIRED)

# Debian strips the bundled codecs and image libraries from JUCE, so link the system ones.
pkg_check_modules (OSTREL_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib)

function (ostrel_add_juce_modules target)
    cmake_parse_arguments (ARG "" "" "MODULES" ${ARGN})

    add_library (${target} STATIC)

    foreach (module IN LISTS ARG_MODULES)
        target_link_libraries (${target} PRIVATE juce::${module})
    endforeach()

    target_link_libraries (${target}
        PUBLIC
            juce::juce_recommended_config_flags
            PkgConfig::OSTREL_SYSTEM_LIBS)

    target_compile_definitions (${target} PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_JACK=1
        JUCE_ALSA=1
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_VST3_CAN_REPLACE_VST2=0)

    # Re-export what the modules were compiled with. SYSTEM keeps the framework's headers out of
    # our warning reports.
    target_include_directories (${target} SYSTEM INTERFACE
        $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions (${target} INTERFACE
        $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)

    set_target_properties (${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        VISIBILITY_INLINES_HIDDEN ON
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()
