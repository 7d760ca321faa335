/*
 * Checks the processor's parameters, their conversion to and from text, and the fixed facts it
 * reports to the framework: name, programs, buses and supported layouts. Tests that need a
 * processor build their own, so a value set in one test never reaches another. The table-driven
 * parameter tests send a value or a typed text through the normalised 0 to 1 position that hosts
 * work with and read it back, so range, limits and text functions are checked as one chain.
 */
#include <gtest/gtest.h>

#include "plugin/ParameterTexts.h"
#include "plugin/QuirloProcessor.h"

namespace
{
juce::RangedAudioParameter& parameterWithId (QuirloProcessor& processor, const juce::String& id)
{
    auto* parameter = processor.parameters.getParameter (id);
    EXPECT_NE (parameter, nullptr) << id;
    return *parameter;
}
} // namespace

TEST (Parameters, ListInOrderWithIdsNamesAndDefaults)
{
    QuirloProcessor processor;
    const auto& list = processor.getParameters();
    // The loop below reads entries 0 to 2, so a wrong count has to end the test here.
    ASSERT_EQ (list.size(), 3);

    struct Expected
    {
        const char* id;
        const char* name;
        float defaultValue;
        const char* defaultText;
        const char* label;
    };

    // The order of the rows matters, as row i is compared with parameter i. For pegel the unit
    // stands in both the label and the text; the two percentages carry it in the text alone.
    const Expected expected[] = {
        { "musik", "Musik", 1.0f, "100 %", "" },
        { "geraeusche", "Geraeusche", 1.0f, "100 %", "" },
        { "pegel", "Pegel", 0.0f, "0.0 dB", "dB" },
    };

    for (int i = 0; i < 3; ++i)
    {
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (list[i]);
        ASSERT_NE (parameter, nullptr);
        SCOPED_TRACE (expected[i].id);
        EXPECT_EQ (parameter->getParameterID(), expected[i].id);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_EQ (parameter->getName (100), expected[i].name);
        EXPECT_EQ (parameter->getLabel(), expected[i].label);
        // get() answers in the parameter's own units, so pegel is compared as 0 dB and not as its
        // position between 0 and 1.
        EXPECT_FLOAT_EQ (parameter->get(), expected[i].defaultValue);
        EXPECT_EQ (parameter->getCurrentValueAsText(), expected[i].defaultText);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
    }
}

TEST (Parameters, ValuesReadAsTheirTexts)
{
    QuirloProcessor processor;

    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };

    // The uneven values fix the rounding: 0.755 is 75.5 % and reads as 76, 0.254 reads as 25. The
    // value -0.04 dB rounds to zero and must lose its minus sign, and -48, the lowest setting,
    // reads as silence.
    const Case cases[] = {
        { "musik", 1.0f, "100 %" },       { "musik", 0.5f, "50 %" },        { "musik", 0.0f, "0 %" },
        { "musik", 0.755f, "76 %" },      { "geraeusche", 0.254f, "25 %" }, { "pegel", -48.0f, "-inf dB" },
        { "pegel", -47.9f, "-47.9 dB" },  { "pegel", 6.0f, "6.0 dB" },      { "pegel", 0.0f, "0.0 dB" },
        { "pegel", -12.34f, "-12.3 dB" }, { "pegel", -0.04f, "0.0 dB" },    { "pegel", -47.93f, "-47.9 dB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        auto& parameter = parameterWithId (processor, c.id);
        // The setter expects the normalised position, so the value in its own units is converted
        // first.
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (c.value));
        EXPECT_EQ (parameter.getCurrentValueAsText(), c.text);
    }
}

TEST (Parameters, DecibelTextSaysSilenceUpToTheThreshold)
{
    // The border lies halfway between the lowest setting, -48.0, and the next tenth, -47.9: at
    // -47.95 the text already says silence, at -47.94 it still gives a number.
    EXPECT_EQ (qr::decibelText (-47.95f), "-inf dB");
    EXPECT_EQ (qr::decibelText (-48.0f), "-inf dB");
    EXPECT_EQ (qr::decibelText (-47.94f), "-47.9 dB");
    EXPECT_EQ (qr::decibelText (-12.34f), "-12.3 dB");
}

TEST (Parameters, TypedTextsSetValues)
{
    QuirloProcessor processor;

    struct Case
    {
        const char* id;
        const char* text;
        float value;
    };

    // Texts are read as percentages or decibels, with or without the unit, and held within the
    // range: 250 ends at 1.0, 99 at 6 dB, -100 at -48 dB. A text without a number counts as 0, and
    // -12.34 dB lands on the tenth, -12.3.
    const Case cases[] = {
        { "musik", "75 %", 0.75f },     { "musik", "250", 1.0f },        { "musik", "abc", 0.0f },
        { "geraeusche", "50 %", 0.5f }, { "geraeusche", "-20 %", 0.0f }, { "pegel", "-12.34 dB", -12.3f },
        { "pegel", "99", 6.0f },        { "pegel", "-100", -48.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " \"" + c.text + "\"");
        auto& parameter = parameterWithId (processor, c.id);
        parameter.setValueNotifyingHost (parameter.getValueForText (c.text));
        // The value has been to the normalised position and back in floats, so it is compared with
        // a tolerance far below one tenth of a decibel.
        EXPECT_NEAR (parameter.convertFrom0to1 (parameter.getValue()), c.value, 1.0e-4f);
    }
}

TEST (Processor, FixedAnswersToTheFramework)
{
    QuirloProcessor processor;
    EXPECT_EQ (processor.getName(), "Quirlo");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "Standard");

    // There is a single program, so selecting number 3 and renaming number 0 must both leave
    // everything as it was.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Neu");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Standard");
}

TEST (Processor, OneStereoOutputNamedAusgangAndNoInput)
{
    QuirloProcessor processor;
    EXPECT_EQ (processor.getBusCount (true), 0);
    // getBus returns null for a bus that does not exist, so the count must hold before the lines
    // below use its result.
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Ausgang");
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabled());
}

TEST (Processor, AcceptsMonoAndStereoOutputOnly)
{
    QuirloProcessor processor;

    struct Case
    {
        juce::AudioChannelSet output;
        bool supported;
    };

    const Case cases[] = {
        { juce::AudioChannelSet::mono(), true },           { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::create5point1(), false }, { juce::AudioChannelSet::quadraphonic(), false },
        { juce::AudioChannelSet::disabled(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output.getDescription());
        // JUCE refuses a layout whose number of buses differs from the processor's. The input list
        // therefore stays empty, and the answer depends on the output set alone.
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported);
    }
}
