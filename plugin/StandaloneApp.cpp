// The app's entry point. The app itself is the framework's stock standalone application; this
// only looks at its settings file first, since the wrapper reads that file with no checks and
// rewrites it on close (see SettingsFileCheck); makes signals and a lost display end the app as
// its close button does (see AppShutdown); and brings its audio device back after it fails (see
// StandaloneDeviceReconnect).

#include "plugin/AppShutdown.h"
#include "plugin/SettingsFileCheck.h"
#include "plugin/StandaloneDeviceReconnect.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

// The framework's factory for its stock standalone application.
juce::JUCEApplicationBase* juce_CreateApplication();

namespace
{
    juce::String& settingsMessage()
    {
        static juce::String message;
        return message;
    }

    juce::JUCEApplicationBase* createApplication()
    {
        auto* application = juce_CreateApplication();
        AppShutdown::start();
        StandaloneDeviceReconnect::startOnceRunning();

        // Posted now, shown once the application has put up its window and runs its loop.
        if (settingsMessage().isNotEmpty())
        {
            juce::MessageManager::callAsync ([]
                                             { juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                                                                 .withIconType (juce::MessageBoxIconType::WarningIcon)
                                                                                 .withTitle ("Ostrel Tuner settings")
                                                                                 .withMessage (settingsMessage())
                                                                                 .withButton ("OK"),
                                                                             [] (int) {}); });
        }

        return application;
    }
}

int main (int argc, char* argv[])
{
    const auto options = SettingsFileCheck::makeOptions (JucePlugin_Name);
    const auto outcome = SettingsFileCheck::check (options.getDefaultFile(), juce::Time::getCurrentTime());

    if (outcome.message.isNotEmpty())
        std::fprintf (stderr, "%s\n", outcome.message.toRawUTF8());

    if (! outcome.mayStart)
        return 1;

    settingsMessage() = outcome.message;
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
