#include "QuirloStandaloneApp.h"

QuirloStandaloneApp::QuirloStandaloneApp()
{
    appProperties.setStorageParameters (settingsOptions());
}

juce::PropertiesFile::Options QuirloStandaloneApp::settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Quirlo";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    // An empty folder means the Application Support folder itself on macOS; on Linux it would mean a
    // hidden folder in the home directory, so there the file goes where the framework's own
    // standalone application puts it: ~/.config/Quirlo.settings.
#if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
#else
    options.folderName = "";
#endif
    return options;
}

const juce::String QuirloStandaloneApp::getApplicationName()
{
    return "Quirlo";
}

const juce::String QuirloStandaloneApp::getApplicationVersion()
{
    return JucePlugin_VersionString;
}

bool QuirloStandaloneApp::moreThanOneInstanceAllowed()
{
    return true;
}

void QuirloStandaloneApp::anotherInstanceStarted (const juce::String&)
{
}

void QuirloStandaloneApp::initialise (const juce::String&)
{
    mainWindow = createWindow();
    mainWindow->setVisible (true);
}

void QuirloStandaloneApp::shutdown()
{
    // The window's destructor records its position; then everything still pending is written.
    mainWindow = nullptr;
    appProperties.saveIfNeeded();
}

void QuirloStandaloneApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->pluginHolder->savePluginState();

    // Open dialogs must close before the application may end; try again shortly.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (100, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    }
    else
    {
        quit();
    }
}

std::unique_ptr<juce::StandaloneFilterWindow> QuirloStandaloneApp::createWindow()
{
    const auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto background = lookAndFeel.isColourSpecified (juce::ResizableWindow::backgroundColourId)
                                ? lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId)
                                : juce::Colours::black;

    // The holder reads the processor's own buses (an empty channel configuration), opens no
    // input because the processor has none, and leaves MIDI devices closed.
    return std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(),
                                                           background,
                                                           appProperties.getUserSettings(),
                                                           false,
                                                           juce::String(),
                                                           nullptr,
                                                           juce::Array<juce::StandalonePluginHolder::PluginInOuts>(),
                                                           false);
}

JUCE_CREATE_APPLICATION_DEFINE (QuirloStandaloneApp)
