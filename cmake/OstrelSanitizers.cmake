# A sanitiser build instruments everything, JUCE's modules included, so that the sanitiser sees
# every access and every blocking call. Such a build holds only the real-time tests.
#
#   thread:   ThreadSanitizer (GCC or clang)
#   realtime: RealtimeSanitizer (clang 20 or later); processBlock is marked non-blocking
#   fuzz:     libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer (clang)

set (OSTREL_SANITIZER_FLAGS "")

if (OSTREL_SANITIZER STREQUAL "thread")
    set (OSTREL_SANITIZER_FLAGS "-fsanitize=thread -fno-omit-frame-pointer -g")
elseif (OSTREL_SANITIZER STREQUAL "fuzz")
    if (NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message (FATAL_ERROR "The fuzz build needs clang")
    endif()
    # Everything gets coverage and the sanitisers; only the fuzzer itself links libFuzzer's main.
    set (OSTREL_SANITIZER_FLAGS
         "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g -fdelayed-template-parsing")
elseif (OSTREL_SANITIZER STREQUAL "realtime")
    if (NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 20)
        message (FATAL_ERROR "The realtime sanitiser needs clang 20 or later")
    endif()
    # JUCE 7's headers need delayed template parsing under recent clang.
    set (OSTREL_SANITIZER_FLAGS "-fsanitize=realtime -fno-omit-frame-pointer -g -fdelayed-template-parsing")
else()
    message (FATAL_ERROR "Unknown OSTREL_SANITIZER '${OSTREL_SANITIZER}': use thread, realtime or fuzz")
endif()

string (APPEND CMAKE_C_FLAGS " ${OSTREL_SANITIZER_FLAGS}")
string (APPEND CMAKE_CXX_FLAGS " ${OSTREL_SANITIZER_FLAGS}")
string (APPEND CMAKE_EXE_LINKER_FLAGS " ${OSTREL_SANITIZER_FLAGS}")
