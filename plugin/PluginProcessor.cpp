#include "plugin/PluginProcessor.h"
#include "plugin/FaceRules.h"
#include "plugin/ParameterTable.h"
#include "plugin/PitchDetector.h"
#include "plugin/PluginEditor.h"
#include "plugin/StateBlob.h"

#include <algorithm>
#include <cmath>

//==============================================================================
OstrelTunerAudioProcessor::AnalysisThread::AnalysisThread (OstrelTunerAudioProcessor& processorToAnalyse)
    : juce::Thread ("Ostrel Tuner pitch analysis"),
      owner (processorToAnalyse)
{
}

void OstrelTunerAudioProcessor::AnalysisThread::run()
{
    // The system keeps at most 15 characters of a thread's name and refuses a longer one, so
    // the thread keeps its full name here and shows a short one in top -H and perf.
    juce::Thread::setCurrentThreadName ("Ostrel analysis");

    // The exit test sits only between passes, so an orderly stop never leaves a slot claimed.
    while (! threadShouldExit())
    {
        owner.analyseReadyFrames();
        wait (5);
    }
}

juce::String OstrelTunerAudioProcessor::AAXExtensions::getPageFileName() const
{
    return "OstrelTunerPages.xml";
}

//==============================================================================
OstrelTunerAudioProcessor::OstrelTunerAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, stateType, createParameterLayout())
{
}

OstrelTunerAudioProcessor::~OstrelTunerAudioProcessor()
{
    // The analysis loop must end before the frames and atomics it reads go away.
    analysisThread.stopThread (threadStopTimeoutMs);
}

juce::AudioProcessorValueTreeState::ParameterLayout OstrelTunerAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& parameter : OstrelParameters::all)
    {
        const juce::ParameterID id { parameter.id, parameter.versionHint };

        if (parameter.isToggle)
        {
            layout.add (std::make_unique<juce::AudioParameterBool> (id, parameter.name, parameter.defaultValue >= 0.5f));
            continue;
        }

        const auto minimum = juce::roundToInt (parameter.minimum);
        const auto maximum = juce::roundToInt (parameter.maximum);
        const auto defaultValue = juce::roundToInt (parameter.defaultValue);

        if (parameter.isChoice())
        {
            juce::StringArray choices;

            for (int i = minimum; i <= maximum; ++i)
                choices.add (parameter.getChoiceName (i));

            layout.add (std::make_unique<juce::AudioParameterChoice> (id, parameter.name, choices, defaultValue));
            continue;
        }

        if (parameter.isWholeNumber)
        {
            const juce::String unit (parameter.unit);
            const auto attributes = juce::AudioParameterIntAttributes()
                                        .withLabel (unit)
                                        .withStringFromValueFunction ([unit] (int value, int)
                                                                      { return (value > 0 ? "+" : "") + juce::String (value) + " " + unit; });

            layout.add (std::make_unique<juce::AudioParameterInt> (id, parameter.name, minimum, maximum, defaultValue, attributes));
            continue;
        }

        const auto decimals = parameter.decimals;
        const juce::String unit (parameter.unit);
        const auto attributes = juce::AudioParameterFloatAttributes()
                                    .withLabel (unit)
                                    .withStringFromValueFunction ([decimals, unit] (float value, int)
                                                                  { return juce::String (value, decimals) + " " + unit; });

        const juce::NormalisableRange<float> range (parameter.minimum, parameter.maximum, parameter.interval, 1.0f);
        layout.add (std::make_unique<juce::AudioParameterFloat> (id, parameter.name, range, parameter.defaultValue, attributes));
    }

    return layout;
}

//==============================================================================
const juce::String OstrelTunerAudioProcessor::getName() const
{
    return "Ostrel Tuner";
}

void OstrelTunerAudioProcessor::prepareToPlay (double sampleRate, int)
{
    analysisThread.stopThread (threadStopTimeoutMs);
    resetAnalysisState (sampleRate);
    analysisThread.startThread (juce::Thread::Priority::low);
}

void OstrelTunerAudioProcessor::releaseResources()
{
    analysisThread.stopThread (threadStopTimeoutMs);
}

void OstrelTunerAudioProcessor::resetAnalysisState (double sampleRate)
{
    const auto factor = static_cast<int> (std::ceil (sampleRate / 48000.0));
    decimationFactor = factor < 2 ? 1 : factor;
    analysisSampleRate = sampleRate / static_cast<double> (decimationFactor);

    writeFrameIndex = 0;
    writePosition = 0;
    decimationCounter = 0;
    decimationSum = 0.0f;

    for (auto& frame : analysisFrames)
        frame.state.store (0, std::memory_order_release);

    detectedFrequency.store (0.0f);
    detectedConfidence.store (0.0f);
    inputLevel.store (0.0f);
}

void OstrelTunerAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) OSTREL_NONBLOCKING
{
    juce::ScopedNoDenormals noDenormals;

    // Relaxed: the count publishes nothing else.
    processedBlockCount.fetch_add (1, std::memory_order_relaxed);

    const auto numSamples = buffer.getNumSamples();
    const auto numInputChannels = getTotalNumInputChannels();

    if (numSamples > 0)
    {
        double sumOfSquares = 0.0;

        for (int i = 0; i < numSamples; ++i)
        {
            auto mono = 0.0f;

            if (numInputChannels > 0)
            {
                for (int channel = 0; channel < numInputChannels; ++channel)
                    mono += buffer.getReadPointer (channel)[i];

                mono /= static_cast<float> (numInputChannels);
            }

            collectSample (mono);
            sumOfSquares += static_cast<double> (mono) * static_cast<double> (mono);
        }

        // Relaxed: the level publishes nothing else.
        inputLevel.store (static_cast<float> (std::sqrt (sumOfSquares / numSamples)), std::memory_order_relaxed);
    }

    for (auto channel = numInputChannels; channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    // Looked up by ID on every block: the tree's raw values are atomics, so this neither locks
    // nor allocates.
    if (parameters.getRawParameterValue (OstrelParameters::mute.id)->load() >= 0.5f)
        buffer.clear();
}

//==============================================================================
bool OstrelTunerAudioProcessor::prepareForOfflineAnalysis (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    setRateAndBufferSizeDetails (sampleRate, maximumExpectedSamplesPerBlock);

    if (! analysisThread.stopThread (threadStopTimeoutMs))
        return false;

    resetAnalysisState (sampleRate);
    offlineFramesAnalysed = 0;
    return true;
}

void OstrelTunerAudioProcessor::analyseOffline (juce::AudioBuffer<float>& buffer, const std::function<void (const OfflineFrame&)>& onFrame)
{
    jassert (! analysisThread.isThreadRunning());

    juce::MidiBuffer midi;
    const auto inputSamplesPerFrame = analysisFrameSize * decimationFactor;

    // The block is played in parts that end where a frame fills, and each full frame is analysed
    // at once, so the other slot is always free when the capture moves on to it.
    for (int start = 0; start < buffer.getNumSamples();)
    {
        const auto untilFull = (analysisFrameSize - writePosition) * decimationFactor - decimationCounter;
        const auto length = std::min (untilFull, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        processBlock (part, midi);
        start += length;

        if (length < untilFull)
            break;

        analyseReadyFrames();

        OfflineFrame frame;
        frame.index = offlineFramesAnalysed++;
        frame.firstInputSample = static_cast<juce::int64> (frame.index) * inputSamplesPerFrame;
        frame.numInputSamples = inputSamplesPerFrame;
        frame.reading = getCurrentTuning();
        onFrame (frame);
    }
}

//==============================================================================
void OstrelTunerAudioProcessor::collectSample (float monoSample) noexcept
{
    decimationSum += monoSample;

    if (++decimationCounter < decimationFactor)
        return;

    const auto value = decimationSum / static_cast<float> (decimationFactor);
    decimationCounter = 0;
    decimationSum = 0.0f;

    auto* frame = &analysisFrames[static_cast<size_t> (writeFrameIndex)];

    if (frame->state.load (std::memory_order_acquire) != 0)
    {
        // The slot is still waiting for, or in, analysis: start afresh in the other one if it is
        // free, otherwise drop the sample. A gap can therefore only fall between frames.
        const auto otherIndex = 1 - writeFrameIndex;
        auto& other = analysisFrames[static_cast<size_t> (otherIndex)];

        if (other.state.load (std::memory_order_acquire) == 0)
        {
            writeFrameIndex = otherIndex;
            other.samples[0] = value;
            writePosition = 1;
        }

        return;
    }

    frame->samples[static_cast<size_t> (writePosition)] = value;

    if (++writePosition < analysisFrameSize)
        return;

    frame->sampleRate = analysisSampleRate;
    frame->state.store (1, std::memory_order_release); // publishes the samples and the rate
    writeFrameIndex = 1 - writeFrameIndex;
    writePosition = 0;
}

void OstrelTunerAudioProcessor::analyseReadyFrames() noexcept
{
    for (auto& frame : analysisFrames)
    {
        auto expected = 1;

        if (frame.state.compare_exchange_strong (expected, 2, std::memory_order_acquire, std::memory_order_relaxed))
        {
            analyseFrame (frame);
            frame.state.store (0, std::memory_order_release); // our reads finish before the next write
        }
    }
}

void OstrelTunerAudioProcessor::analyseFrame (const AnalysisFrame& frame) noexcept
{
    const auto estimate = PitchDetector::detect (frame.samples, frame.sampleRate);

    // Two independent values: readers may pair a new frequency with the previous confidence.
    detectedFrequency.store (estimate.frequencyHz);
    detectedConfidence.store (estimate.confidence);
    analysedFrameCount.fetch_add (1);
}

//==============================================================================
TuningReading OstrelTunerAudioProcessor::calculateTuning (float frequencyHz, float referenceAHz, float confidence)
{
    return Tuning::readEqual (frequencyHz, referenceAHz, confidence);
}

TuningReading OstrelTunerAudioProcessor::getCurrentTuning() const
{
    const auto frequency = detectedFrequency.load();
    const auto tuning = getTuning();
    const auto confidence = detectedConfidence.load();

    return tuning.read (frequency, confidence);
}

Tuning::Settings OstrelTunerAudioProcessor::getTuningSettings() const noexcept
{
    const auto value = [this] (const OstrelParameters::Parameter& parameter)
    { return parameters.getRawParameterValue (parameter.id)->load(); };

    const auto whole = [&value] (const OstrelParameters::Parameter& parameter)
    { return juce::roundToInt (value (parameter)); };

    Tuning::Settings settings;
    settings.referenceA = value (OstrelParameters::referenceA);
    settings.temperament = static_cast<Tuning::Temperament> (whole (OstrelParameters::temperament));
    settings.root = whole (OstrelParameters::temperamentRoot);
    settings.instrument = static_cast<Tuning::Instrument> (whole (OstrelParameters::instrument));
    settings.transpose = whole (OstrelParameters::transpose);
    return settings;
}

Tuning OstrelTunerAudioProcessor::getTuning() const
{
    const auto settings = getTuningSettings();

    if (settings.temperament != Tuning::Temperament::scala)
        return Tuning (settings);

    const juce::SpinLock::ScopedLockType lock (scalaScaleLock);
    return Tuning (settings, &scalaScale);
}

ScalaScale OstrelTunerAudioProcessor::getScalaScale() const
{
    const juce::SpinLock::ScopedLockType lock (scalaScaleLock);
    return scalaScale;
}

juce::String OstrelTunerAudioProcessor::setScalaScale (const juce::String& text, const juce::String& sourceName)
{
    ScalaScale scale;

    if (text.isNotEmpty())
    {
        const auto parse = scale.parse (text, sourceName);

        if (! parse.ok)
            return parse.error;
    }

    {
        const juce::SpinLock::ScopedLockType lock (scalaScaleLock);
        scalaScale = scale;
    }

    ++scalaScaleGeneration;

    if (text.isEmpty())
        parameters.state.removeProperty (OstrelParameters::scalaScaleProperty, nullptr);
    else
        parameters.state.setProperty (OstrelParameters::scalaScaleProperty, text, nullptr);

    return {};
}

//==============================================================================
double OstrelTunerAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool OstrelTunerAudioProcessor::acceptsMidi() const { return false; }
bool OstrelTunerAudioProcessor::producesMidi() const { return false; }
bool OstrelTunerAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* OstrelTunerAudioProcessor::createEditor()
{
    return new OstrelTunerAudioProcessorEditor (*this);
}

bool OstrelTunerAudioProcessor::hasEditor() const { return true; }

//==============================================================================
int OstrelTunerAudioProcessor::getNumPrograms() { return 1; }
int OstrelTunerAudioProcessor::getCurrentProgram() { return 0; }
void OstrelTunerAudioProcessor::setCurrentProgram (int) {}

const juce::String OstrelTunerAudioProcessor::getProgramName (int index)
{
    return index == 0 ? "Default" : juce::String();
}

void OstrelTunerAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void OstrelTunerAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();

    // The scale goes after the version, whichever the tree had first, so that a state saves
    // back the same bytes it was loaded from.
    const auto scale = state.getProperty (OstrelParameters::scalaScaleProperty);
    state.removeProperty (OstrelParameters::scalaScaleProperty, nullptr);
    state.setProperty ("schemaVersion", 1, nullptr);

    if (! scale.isVoid())
        state.setProperty (OstrelParameters::scalaScaleProperty, scale, nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

namespace
{
    /** Why a stored value of a whole-number parameter is not one it takes, or nothing. Unlike
        the reference, which the framework clamps, a choice out of its range or a name in place
        of its number means the state was not written by the tuner.
    */
    juce::String findWholeNumberProblem (const OstrelParameters::Parameter& parameter, const juce::String& text)
    {
        const auto trimmed = text.trim();
        const auto unsignedPart = trimmed.startsWithChar ('-') || trimmed.startsWithChar ('+') ? trimmed.substring (1) : trimmed;
        const auto whole = unsignedPart.upToFirstOccurrenceOf (".", false, false);
        const auto fraction = unsignedPart.fromFirstOccurrenceOf (".", false, false);
        const auto range = juce::String (juce::roundToInt (parameter.minimum)) + " to " + juce::String (juce::roundToInt (parameter.maximum));

        if (whole.isEmpty() || whole.length() > 6 || ! whole.containsOnly ("0123456789") || ! fraction.containsOnly ("0"))
            return "its " + juce::String (parameter.id) + " is \"" + text + "\", not a whole number from " + range;

        const auto value = trimmed.getIntValue();

        if (static_cast<float> (value) < parameter.minimum || static_cast<float> (value) > parameter.maximum)
            return "its " + juce::String (parameter.id) + " is " + text + ", outside " + range;

        return {};
    }
}

StateBlob::Reading OstrelTunerAudioProcessor::readState (const void* data, int sizeInBytes)
{
    auto reading = StateBlob::read (data, sizeInBytes, stateType);

    if (reading.xml == nullptr)
        return reading;

    for (const auto& parameter : OstrelParameters::all)
    {
        if (! parameter.isWholeNumber)
            continue;

        // The framework takes the first child with the ID, whatever its tag.
        for (auto* child : reading.xml->getChildIterator())
        {
            if (child->getStringAttribute ("id") != parameter.id)
                continue;

            if (child->hasAttribute ("value"))
                reading.problem = findWholeNumberProblem (parameter, child->getStringAttribute ("value"));

            break;
        }

        if (reading.problem.isNotEmpty())
            break;
    }

    const auto scaleText = reading.xml->getStringAttribute (OstrelParameters::scalaScaleProperty);

    if (reading.problem.isEmpty() && scaleText.isNotEmpty())
    {
        ScalaScale scale;
        reading.problem = scale.parse (scaleText, "its Scala scale").error;
    }

    if (reading.problem.isNotEmpty())
        reading.xml.reset();

    return reading;
}

void OstrelTunerAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto reading = readState (data, sizeInBytes);

    if (reading.xml == nullptr)
        return;

    // Only what the framework reads of a normal document is taken over, so nothing foreign is
    // kept in the tree and saved back: the root's "schemaVersion", and for each parameter the
    // first child whose "id" names it (the framework matches by "id", whatever the child's tag),
    // with its "value" as the framework would read it.
    juce::ValueTree newState (parameters.state.getType());

    if (reading.xml->hasAttribute ("schemaVersion"))
        newState.setProperty ("schemaVersion", reading.xml->getStringAttribute ("schemaVersion"), nullptr);

    juce::StringArray ourIDs;

    for (auto* parameter : getParameters())
        if (const auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            ourIDs.add (withID->paramID);

    for (auto* child : reading.xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");

        if (child->isTextElement() || ! ourIDs.contains (id) || newState.getChildWithProperty ("id", id).isValid())
            continue;

        juce::ValueTree param ("PARAM");
        param.setProperty ("id", id, nullptr);

        if (child->hasAttribute ("value"))
        {
            const auto value = static_cast<float> (juce::var (child->getStringAttribute ("value")));

            // The framework clamps an infinite value into the range but passes "nan" straight
            // through to the parameter; keep the current value instead, so a parameter only
            // ever holds a finite value inside its range.
            param.setProperty ("value", std::isnan (value) ? parameters.getRawParameterValue (id)->load() : value, nullptr);
        }

        newState.appendChild (param, nullptr);
    }

    // A state saved before a parameter existed leaves it at its default, written out, so that it
    // is saved back with its value like every other.
    for (const auto& parameter : OstrelParameters::all)
    {
        if (newState.getChildWithProperty ("id", parameter.id).isValid())
            continue;

        juce::ValueTree param ("PARAM");
        param.setProperty ("id", parameter.id, nullptr);
        param.setProperty ("value", parameter.defaultValue, nullptr);
        newState.appendChild (param, nullptr);
    }

    parameters.replaceState (newState);

    // Checked above, so it reads; a state without one forgets the scale loaded before.
    setScalaScale (reading.xml->getStringAttribute (OstrelParameters::scalaScaleProperty), {});
}

OstrelCompat::AAXClientExtensions& OstrelTunerAudioProcessor::getAAXClientExtensions()
{
    return aaxExtensions;
}

//==============================================================================
bool OstrelTunerAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainInput = layouts.getMainInputChannelSet();
    const auto mainOutput = layouts.getMainOutputChannelSet();

    if (mainInput != mainOutput)
        return false;

    if (mainInput == juce::AudioChannelSet::mono())
        return true;

    return mainInput == juce::AudioChannelSet::stereo();
}

//==============================================================================
// The wrapper's factory; the caller owns the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OstrelTunerAudioProcessor();
}
