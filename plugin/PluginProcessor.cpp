#include "plugin/PluginProcessor.h"
#include "plugin/PitchDetector.h"
#include "plugin/PluginEditor.h"

#include <cmath>

//==============================================================================
OstrelTunerAudioProcessor::AnalysisThread::AnalysisThread (OstrelTunerAudioProcessor& processorToAnalyse)
    : juce::Thread ("Ostrel Tuner pitch analysis"),
      owner (processorToAnalyse)
{
}

void OstrelTunerAudioProcessor::AnalysisThread::run()
{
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
      parameters (*this, nullptr, "OSTREL_TUNER_STATE", createParameterLayout())
{
}

OstrelTunerAudioProcessor::~OstrelTunerAudioProcessor()
{
    // The analysis loop must end before the frames and atomics it reads go away.
    analysisThread.stopThread (threadStopTimeoutMs);
}

juce::AudioProcessorValueTreeState::ParameterLayout OstrelTunerAudioProcessor::createParameterLayout()
{
    const auto referenceAttributes = juce::AudioParameterFloatAttributes()
                                         .withLabel ("Hz")
                                         .withStringFromValueFunction ([] (float value, int)
                                                                       { return juce::String (value, 1) + " Hz"; });

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "referenceA", 1 },
                                                             "Reference A",
                                                             juce::NormalisableRange<float> (430.0f, 450.0f, 0.1f, 1.0f),
                                                             440.0f,
                                                             referenceAttributes));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "mute", 1 },
                                                            "Mute",
                                                            false));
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
    if (parameters.getRawParameterValue ("mute")->load() >= 0.5f)
        buffer.clear();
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
}

//==============================================================================
namespace
{
    // Nearest integer, an exact half going to the even one, whatever the rounding mode.
    int roundHalfToEven (float value) noexcept
    {
        const auto below = std::floor (value);
        const auto fraction = value - below;
        auto rounded = static_cast<int> (below);

        if (fraction > 0.5f || (fraction >= 0.5f && (rounded % 2) != 0))
            ++rounded;

        return rounded;
    }

    bool isPositiveAndFinite (float value) noexcept
    {
        return value > 0.0f && std::isfinite (value);
    }
}

TuningReading OstrelTunerAudioProcessor::calculateTuning (float frequencyHz, float referenceAHz, float confidence)
{
    static const char* const noteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    TuningReading reading;
    reading.frequencyHz = frequencyHz;
    reading.confidence = confidence;

    if (! isPositiveAndFinite (frequencyHz) || ! isPositiveAndFinite (referenceAHz))
        return reading;

    const auto exact = 12.0f * std::log2 (frequencyHz / referenceAHz) + 69.0f;

    // The quotient can overflow or underflow for extreme but finite inputs; no note then.
    if (! std::isfinite (exact))
        return reading;

    reading.midiNote = roundHalfToEven (exact);
    reading.cents = (exact - static_cast<float> (reading.midiNote)) * 100.0f;

    auto pitchClass = reading.midiNote % 12;
    if (pitchClass < 0)
        pitchClass += 12;

    const auto octave = static_cast<int> (std::floor (static_cast<float> (reading.midiNote) / 12.0f)) - 1;

    reading.noteName = juce::String (noteNames[pitchClass]) + juce::String (octave);
    reading.isValid = true;
    return reading;
}

TuningReading OstrelTunerAudioProcessor::getCurrentTuning() const
{
    const auto frequency = detectedFrequency.load();
    const auto reference = parameters.getRawParameterValue ("referenceA")->load();
    const auto confidence = detectedConfidence.load();

    return calculateTuning (frequency, reference, confidence);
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
namespace
{
    /** Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF, and no
        sequence cut off by the end of the text.
    */
    bool isValidUtf8 (const unsigned char* text, juce::int64 length) noexcept
    {
        juce::int64 i = 0;

        while (i < length)
        {
            const auto lead = text[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            int extraBytes = 0;
            unsigned int lowestSecond = 0x80, highestSecond = 0xbf;

            if (lead >= 0xc2 && lead <= 0xdf)       extraBytes = 1;
            else if (lead == 0xe0)                  { extraBytes = 2; lowestSecond = 0xa0; }
            else if (lead >= 0xe1 && lead <= 0xec)  extraBytes = 2;
            else if (lead == 0xed)                  { extraBytes = 2; highestSecond = 0x9f; }
            else if (lead >= 0xee && lead <= 0xef)  extraBytes = 2;
            else if (lead == 0xf0)                  { extraBytes = 3; lowestSecond = 0x90; }
            else if (lead >= 0xf1 && lead <= 0xf3)  extraBytes = 3;
            else if (lead == 0xf4)                  { extraBytes = 3; highestSecond = 0x8f; }
            else                                    return false;

            if (extraBytes > length - i - 1)
                return false;

            if (text[i + 1] < lowestSecond || text[i + 1] > highestSecond)
                return false;

            for (int k = 2; k <= extraBytes; ++k)
                if ((text[i + k] & 0xc0) != 0x80)
                    return false;

            i += extraBytes + 1;
        }

        return true;
    }

    /** True unless a "<?" follows the start of the first element; the XML declaration and any
        other processing instruction before it are fine.
    */
    bool hasNoProcessingInstructionAfterProlog (const char* text, juce::int64 length) noexcept
    {
        auto inProlog = true;

        for (juce::int64 i = 0; i + 1 < length; ++i)
        {
            if (text[i] != '<')
                continue;

            if (text[i + 1] == '?')
            {
                if (! inProlog)
                    return false;
            }
            else if (text[i + 1] != '!')
            {
                inProlog = false;
            }
        }

        return true;
    }

    // The framework's wrapping of an XML state: a tag, the text's length, the text, a zero.
    constexpr juce::uint32 xmlStateTag = 0x21324356;
    constexpr int xmlStateHeaderSize = 8;

    /** Checks a state blob's wrapping before the framework parses it. State comes from files a
        user picks and from hosts' projects, and the framework's XML reader can run past the end
        of text that stops inside a multi-byte UTF-8 sequence, and loops forever on a processing
        instruction followed by text inside an element. Our documents hold neither.
    */
    bool isWellFormedStateBlob (const void* data, int sizeInBytes) noexcept
    {
        if (data == nullptr || sizeInBytes <= xmlStateHeaderSize)
            return false;

        const auto* bytes = static_cast<const char*> (data);

        if (juce::ByteOrder::littleEndianInt (bytes) != xmlStateTag)
            return false;

        const auto textLength = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt (bytes + 4));

        // The text and its terminating zero must both lie inside the blob.
        if (textLength <= 0 || textLength > static_cast<juce::int64> (sizeInBytes) - xmlStateHeaderSize - 1)
            return false;

        const auto* text = bytes + xmlStateHeaderSize;

        if (text[textLength] != 0)
            return false;

        return isValidUtf8 (reinterpret_cast<const unsigned char*> (text), textLength)
            && hasNoProcessingInstructionAfterProlog (text, textLength);
    }
}

void OstrelTunerAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty ("schemaVersion", 1, nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void OstrelTunerAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! isWellFormedStateBlob (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType().toString()))
        return;

    auto newState = juce::ValueTree::fromXml (*xml);

    // The framework clamps an infinite value into the range but passes "nan" straight through
    // to the parameter; keep the current value instead, so a parameter only ever holds a finite
    // value inside its range. It matches parameters by a child's "id", whatever the child's tag.
    for (auto child : newState)
    {
        if (! child.hasProperty ("value"))
            continue;

        const auto value = static_cast<float> (child.getProperty ("value"));

        if (std::isnan (value))
            if (auto* current = parameters.getRawParameterValue (child.getProperty ("id").toString()))
                child.setProperty ("value", current->load(), nullptr);
    }

    parameters.replaceState (newState);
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
