#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The parameter tree and the editor need the framework's message machinery, so every test runs
// inside one initialised JUCE environment. None of this needs an X display.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
