// The framework's own switch for declaring its X11 window system, whose display the app's
// window is on; it must come before the first of the framework's headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "plugin/AppShutdown.h"
#include "plugin/SignalWatch.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <dlfcn.h>
#include <utility>

namespace
{
    bool ending = false;

    juce::StandaloneFilterWindow* findAppWindow()
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = dynamic_cast<juce::StandaloneFilterWindow*> (desktop.getComponent (i)))
                return window;

        return nullptr;
    }

    // Writes what the wrapper keeps (the plug-in state, the audio settings and the window
    // position) now, while the device is still open, and then asks the app to quit as the system
    // would. That quit saves the state again, as the close button does, dismisses any dialog, and
    // leaves through the framework's shutdown, which closes the device and writes whatever has
    // changed since.
    void endAsTheCloseButtonDoes()
    {
        if (std::exchange (ending, true))
            return;

        if (auto* window = findAppWindow(); window != nullptr && window->pluginHolder != nullptr)
        {
            auto& holder = *window->pluginHolder;
            holder.savePluginState();
            holder.saveAudioDeviceState();

            if (auto* settings = holder.settings.get())
            {
                settings->setValue ("windowX", window->getX());
                settings->setValue ("windowY", window->getY());
            }

            // The framework writes a temporary file beside the settings and renames it over them,
            // so the file on disk is always whole, whatever ends the process meanwhile.
            if (auto* file = dynamic_cast<juce::PropertiesFile*> (holder.settings.get()))
                file->saveIfNeeded();
        }

        if (auto* application = juce::JUCEApplicationBase::getInstance())
            application->systemRequestedQuit();
    }

    //==============================================================================
    void carryOnWithoutTheDisplay (::Display*, void*)
    {
        // Xlib calls this once the framework's own handler has asked the message loop to stop.
        // Returning, instead of the exit() Xlib would otherwise make, lets the app end as from
        // its close button; Xlib fails every later call on the lost display at once.
        if (juce::MessageManager::existsAndIsCurrentThread())
            endAsTheCloseButtonDoes();
    }

    void watchTheDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

        if (display == nullptr)
            return;

        // The framework loads libX11 itself, so the call is looked up in the copy it loaded.
        // libX11 before 1.7 has none, and then Xlib ends the app at once, as it always has.
        auto* library = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);

        if (library == nullptr)
            return;

        using SetExitHandler = void (*) (::Display*, XIOErrorExitHandler, void*);

        if (auto* setExitHandler = reinterpret_cast<SetExitHandler> (::dlsym (library, "XSetIOErrorExitHandler")))
            setExitHandler (display, carryOnWithoutTheDisplay, nullptr);

        ::dlclose (library);
    }
}

//==============================================================================
void AppShutdown::start()
{
    // Lives as long as the process: a signal may come at any moment until it exits.
    static SignalWatch signalWatch ([] (int)
                                    { endAsTheCloseButtonDoes(); });

    // The window, and with it the connection to the display, is made once the app is running.
    juce::MessageManager::callAsync (watchTheDisplay);
}
