/*
 * Polls the standalone wrapper's audio device once a second on the message thread and, through the
 * DeviceReconnect policy, closes a failed device and keeps reopening its last working setup. Each
 * tick builds an observation by comparing the processor's block count and the user's chosen setup
 * with the previous tick's, then passes it to the policy and carries out the returned action.
 * Between ticks the watch keeps the last tick's time, block count and setup description, plus the
 * type and setup saved by rememberSetup for reopen to restore. The watch is created after the
 * message loop starts and is deleted by the framework at shutdown.
 */
#include "plugin/StandaloneDeviceReconnect.h"

#include "plugin/DeviceReconnect.h"
#include "plugin/PluginProcessor.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
    /** The setup the user chose explicitly, as the device manager keeps it for the settings file.
        Our own reopening never changes it, so a change here is the user's.
    */
    juce::String describeChosenSetup (const juce::AudioDeviceManager& manager)
    {
        const auto xml = manager.createStateXml();

        if (xml == nullptr)
            return {};

        juce::String description;

        // Each attribute ends with a newline, so a change to any one of them, even from present to
        // missing, changes the description.
        for (const auto* name : { "deviceType", "audioOutputDeviceName", "audioInputDeviceName", "audioDeviceRate",
                                  "audioDeviceBufferSize" })
            description << xml->getStringAttribute (name) << '\n';

        return description;
    }

    bool isListed (juce::AudioIODeviceType& type, const juce::String& name, bool isInput)
    {
        // An empty name counts as listed, so a setup with no input or no output device can still
        // be reopened.
        return name.isEmpty() || type.getDeviceNames (isInput).contains (name);
    }

    class Watch final : public juce::Timer,
                        public juce::DeletedAtShutdown
    {
    public:
        Watch()
        {
            startTimer (1000);
        }

        ~Watch() override
        {
            stopTimer();
        }

        void timerCallback() override
        {
            // Looked up each time: the wrapper may be gone while the app shuts down.
            auto* holder = juce::StandalonePluginHolder::getInstance();
            auto* processor = holder != nullptr ? dynamic_cast<OstrelTunerAudioProcessor*> (holder->processor.get())
                                                : nullptr;

            if (processor == nullptr)
                return;

            auto& manager = holder->deviceManager;
            const auto now = juce::Time::getMillisecondCounterHiRes();
            const auto blockCount = processor->getProcessedBlockCount();
            const auto chosenSetup = describeChosenSetup (manager);

            // The first tick only records a baseline, because there is no earlier time or count to
            // compare with yet.
            if (lastTickMs > 0.0)
            {
                DeviceReconnect::Observation observation;
                observation.userChoseSetup = chosenSetup != lastChosenSetup;
                observation.blocks = (int) (blockCount - lastBlockCount);

                if (auto* device = manager.getCurrentAudioDevice())
                {
                    observation.deviceThere = true;
                    observation.deviceOpen = device->isOpen();
                    observation.deviceReportsError = ! device->isPlaying() || device->getLastError().isNotEmpty();

                    if (const auto bufferSize = device->getCurrentBufferSizeSamples(); bufferSize > 0)
                        observation.blocksExpected = device->getCurrentSampleRate() / bufferSize * (now - lastTickMs) / 1000.0;
                }

                act (manager, policy.tick (observation));
            }

            lastTickMs = now;
            // The count is read again after act, so blocks processed while a reopen ran are not
            // counted in the next tick's difference.
            lastBlockCount = processor->getProcessedBlockCount();
            lastChosenSetup = chosenSetup;
        }

    private:
        void act (juce::AudioDeviceManager& manager, DeviceReconnect::Action action)
        {
            switch (action)
            {
                case DeviceReconnect::Action::none:
                    break;

                case DeviceReconnect::Action::rememberSetup:
                    // The setup saved here is the one reopen restores later, and it stays until
                    // the policy asks to remember a new one.
                    keptType = manager.getCurrentAudioDeviceType();
                    keptSetup = manager.getAudioDeviceSetup();
                    break;

                case DeviceReconnect::Action::closeDevice:
                    // Keeps the device manager's setup, and stops the device's thread.
                    manager.closeAudioDevice();
                    break;

                case DeviceReconnect::Action::reopenDevice:
                    reopen (manager);
                    break;
            }
        }

        void reopen (juce::AudioDeviceManager& manager)
        {
            // The device is closed even when no retry follows, so a failed device stays closed
            // until a later tick finds its devices listed.
            manager.closeAudioDevice();

            // The device manager lists devices once; JACK's, for one, are there only while its
            // server runs, so the list is made again before each try.
            for (auto* type : manager.getAvailableDeviceTypes())
            {
                if (type->getTypeName() != keptType)
                    continue;

                type->scanForDevices();

                if (isListed (*type, keptSetup.outputDeviceName, false) && isListed (*type, keptSetup.inputDeviceName, true)
                    && manager.getCurrentAudioDeviceType() == keptType)
                {
                    manager.setAudioDeviceSetup (keptSetup, false);
                }

                // Only the first type with the kept name is tried, and the next reopen action
                // tries again whether or not this one succeeded.
                return;
            }
        }

        DeviceReconnect policy;
        juce::String keptType;
        juce::AudioDeviceManager::AudioDeviceSetup keptSetup;
        juce::String lastChosenSetup;
        juce::uint32 lastBlockCount = 0;
        double lastTickMs = 0.0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Watch)
    };
}

void StandaloneDeviceReconnect::startOnceRunning()
{
    // Owned by the framework, which deletes it at shutdown.
    juce::MessageManager::callAsync ([]
                                     { new Watch(); });
}
