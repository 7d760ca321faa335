#include "QuirloStandaloneApp.h"

#include <atomic>
#include <csignal>

namespace
{
// On Linux the system asks a desktop program to quit with a signal (session end, Ctrl+C in the
// terminal of tools/run.sh). The handler only raises a flag; the message thread sees it and
// quits the ordinary way, which stores the processor's state.
std::atomic<bool> quitSignalled { false };

extern "C" void noteQuitSignal (int)
{
    quitSignalled = true;
}

void handleQuitSignals()
{
    for (const auto signalNumber : { SIGTERM, SIGINT, SIGHUP })
        std::signal (signalNumber, noteQuitSignal);
}

constexpr int quitSignalPollMs = 100;
} // namespace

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

void QuirloStandaloneApp::anotherInstanceStarted (const juce::String&) {}

void QuirloStandaloneApp::initialise (const juce::String&)
{
    mainWindow = createWindow();
    mainWindow->setVisible (true);

    handleQuitSignals();
    startTimer (quitSignalPollMs);
}

void QuirloStandaloneApp::shutdown()
{
    stopTimer();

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
        juce::Timer::callAfterDelay (100,
                                     []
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

void QuirloStandaloneApp::timerCallback()
{
    if (quitSignalled.exchange (false))
        systemRequestedQuit();
}

std::unique_ptr<juce::StandaloneFilterWindow> QuirloStandaloneApp::createWindow()
{
    const auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto background = lookAndFeel.isColourSpecified (juce::ResizableWindow::backgroundColourId)
                                ? lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId)
                                : juce::Colours::black;

    // The holder reads the processor's own buses (an empty channel configuration), opens no
    // input because the processor has none, and leaves MIDI devices closed.
    return std::make_unique<juce::StandaloneFilterWindow> (
        getApplicationName(), background, appProperties.getUserSettings(), false, juce::String(), nullptr,
        juce::Array<juce::StandalonePluginHolder::PluginInOuts>(), false);
}

JUCE_CREATE_APPLICATION_DEFINE (QuirloStandaloneApp)
