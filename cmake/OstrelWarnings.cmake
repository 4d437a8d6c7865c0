# Warnings for our own targets: the framework's recommended set, treated as errors in CI
# builds so nothing slips in. JUCE's own sources never see these flags.
add_library (ostrel_warnings INTERFACE)
target_link_libraries (ostrel_warnings INTERFACE juce::juce_recommended_warning_flags)

option (OSTREL_WARNINGS_AS_ERRORS "Treat warnings in our own code as errors" OFF)
if (OSTREL_WARNINGS_AS_ERRORS)
    target_compile_options (ostrel_warnings INTERFACE -Werror)
endif()
