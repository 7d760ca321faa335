#pragma once

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

// The framework's window finds the processor through createPluginFilterOfType, which it leaves to
// the application to declare before it; JUCE 8 keeps it among the plug-in client's details.
#if JUCE_MAJOR_VERSION < 8
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#else
#include <juce_audio_plugin_client/detail/juce_CreatePluginFilter.h>
#endif

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

/** The desktop application: the framework's plug-in holder and window around one processor,
    with the settings file "Quirlo.settings" that keeps the processor's state between runs. */
class QuirloStandaloneApp final
    : public juce::JUCEApplication
    , private juce::Timer
{
public:
    QuirloStandaloneApp();

    /** Where and how the settings file is kept. */
    static juce::PropertiesFile::Options settingsOptions();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    std::unique_ptr<juce::StandaloneFilterWindow> createWindow();
    void timerCallback() override;

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuirloStandaloneApp)
};
