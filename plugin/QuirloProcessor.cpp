/*
 * Sets up what the host sees of the processor: its output bus, its three level parameters and the
 * fixed answers to the framework's queries. The constructor builds the parameter tree from
 * createLayout, then keeps pointers to the raw values. prepareToPlay and processBlock load those
 * values as targets for their gain ramps.
 */
#include "QuirloProcessor.h"

#include "ParameterTexts.h"

QuirloProcessor::QuirloProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Ausgang", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "Quirlo", createLayout())
{
    // Each ID must match one in createLayout: for an unknown ID the tree returns a null pointer,
    // and the playback code loads straight through these. The tree owns the values, so the
    // pointers hold as long as the processor does.
    pegelValue = parameters.getRawParameterValue ("pegel");
    musikValue = parameters.getRawParameterValue ("musik");
    geraeuscheValue = parameters.getRawParameterValue ("geraeusche");
}

QuirloProcessor::~QuirloProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout QuirloProcessor::createLayout()
{
    const auto percentAttributes =
        juce::AudioParameterFloatAttributes()
            .withStringFromValueFunction ([] (float value, int) { return qr::percentText (value); })
            .withValueFromStringFunction ([] (const juce::String& text) { return qr::percentParse (text); });

    const auto decibelAttributes = juce::AudioParameterFloatAttributes().withLabel ("dB").withStringFromValueFunction (
        [] (float value, int) { return qr::decibelText (value); });

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // The IDs also name the values in the saved state, so renaming one loses its setting in
    // existing projects. An interval of 0 leaves the level continuous.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "musik", 1 }, "Musik",
                                                             juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f),
                                                             1.0f, percentAttributes));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "geraeusche", 1 }, "Geraeusche",
                                                             juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f),
                                                             1.0f, percentAttributes));
    // Held in decibels; gainForPegel turns it into a factor before the ramp. The 0.1 interval
    // snaps values, so -3.14 becomes -3.1.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "pegel", 1 }, "Pegel",
                                                             juce::NormalisableRange<float> (-48.0f, 6.0f, 0.1f, 1.0f),
                                                             0.0f, decibelAttributes));
    return layout;
}

//==============================================================================
const juce::String QuirloProcessor::getName() const
{
    return "Quirlo";
}

bool QuirloProcessor::acceptsMidi() const
{
    return false;
}

bool QuirloProcessor::producesMidi() const
{
    return false;
}

bool QuirloProcessor::isMidiEffect() const
{
    return false;
}

double QuirloProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool QuirloProcessor::hasEditor() const
{
    return true;
}

int QuirloProcessor::getNumPrograms()
{
    // Some hosts cannot cope with 0 programs, so one is reported although there is nothing to
    // switch.
    return 1;
}

int QuirloProcessor::getCurrentProgram()
{
    return 0;
}

void QuirloProcessor::setCurrentProgram (int) {}

const juce::String QuirloProcessor::getProgramName (int)
{
    // Hosts list the one program as a preset; an empty name shows as a blank entry, and the
    // VST3 SDK's validator rejects an unnamed program.
    return "Standard";
}

void QuirloProcessor::changeProgramName (int, const juce::String&) {}

bool QuirloProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // With no input bus, the output alone decides. Mono works because the render steps then get a
    // null right pointer and average the two channels: 0.6 and 0.2 give 0.4.
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::stereo() || output == juce::AudioChannelSet::mono();
}

//==============================================================================
// The framework's factory: every wrapper creates the processor through it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuirloProcessor();
}
