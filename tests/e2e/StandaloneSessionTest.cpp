// The real standalone application on its own virtual display with a fresh home directory:
// started, closed with the window's close button the way a user closes it, and started again.
#include <gtest/gtest.h>

#include "plugin/QuirloProcessor.h"

#include <thread>

namespace
{
using namespace std::chrono_literals;

constexpr int startTimeoutMs = 90000;
constexpr int quitTimeoutMs = 30000;
constexpr int clickRepeatMs = 5000;

juce::String runAndRead (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (!process.start (command, juce::ChildProcess::wantStdOut))
        return {};
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    return output.trim();
}

/** An Xvfb of its own, so that no other window and no window manager is in the way. */
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        if (!server.start (
                juce::StringArray { "Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp" },
                juce::ChildProcess::wantStdOut))
            return;

        // Xvfb writes the number of the display it chose once it accepts clients.
        juce::String number;
        char c = 0;
        while (server.readProcessOutput (&c, 1) == 1 && c != '\n')
            number += juce::String::charToString ((juce::juce_wchar) c);

        if (number.containsOnly ("0123456789") && number.isNotEmpty())
            name = ":" + number;
    }

    ~VirtualDisplay() { server.kill(); }

    juce::String name;

private:
    juce::ChildProcess server;
};

class StandaloneSession : public ::testing::Test
{
protected:
    void TearDown() override { home.deleteRecursively(); }

    juce::File settingsFile() const { return home.getChildFile (".config/Quirlo.settings"); }

    std::unique_ptr<juce::PropertiesFile> openSettings() const
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Quirlo";
        options.filenameSuffix = ".settings";
        return std::make_unique<juce::PropertiesFile> (settingsFile(), options);
    }

    juce::String xdotool (juce::StringArray arguments) const
    {
        arguments.insert (0, "xdotool");
        arguments.insert (0, "DISPLAY=" + display.name);
        arguments.insert (0, "env");
        return runAndRead (arguments);
    }

    juce::String findWindow() const
    {
        for (auto waited = 0; waited < startTimeoutMs; waited += 250)
        {
            const auto ids =
                juce::StringArray::fromLines (xdotool ({ "search", "--onlyvisible", "--name", "^Quirlo$" }));
            if (ids.size() > 0 && ids[0].isNotEmpty())
                return ids[0];
            std::this_thread::sleep_for (250ms);
        }
        return {};
    }

    enum class Quit
    {
        byCloseButton,
        byTerminateSignal
    };

    // Starts the application, waits for its window, makes it quit and waits for it to end.
    void runOnceAndClose (Quit how = Quit::byCloseButton)
    {
        ASSERT_TRUE (display.name.isNotEmpty()) << "Xvfb did not start";

        juce::ChildProcess app;
        ASSERT_TRUE (app.start (juce::StringArray { "env", "HOME=" + home.getFullPathName(), "DISPLAY=" + display.name,
                                                    QUIRLO_STANDALONE_PATH },
                                0));

        const auto window = findWindow();
        ASSERT_TRUE (window.isNotEmpty()) << "no window titled Quirlo appeared";

        // Let the application settle (device, editor) before the user closes it.
        std::this_thread::sleep_for (2s);

        auto ended = false;

        if (how == Quit::byCloseButton)
        {
            // A click can land while the window is still being laid out; a user would click again.
            for (auto waited = 0; !ended && waited < quitTimeoutMs; waited += clickRepeatMs)
            {
                clickCloseButton (window);
                ended = app.waitForProcessToFinish (clickRepeatMs);
            }
        }
        else
        {
            runAndRead ({ "kill", "-TERM", xdotool ({ "getwindowpid", window }) });
            ended = app.waitForProcessToFinish (quitTimeoutMs);
        }

        if (!ended)
            app.kill();
        ASSERT_TRUE (ended) << "the application did not quit after its close button was clicked";
        EXPECT_EQ (app.getExitCode(), 0u);
    }

    void clickCloseButton (const juce::String& window) const
    {
        juce::StringPairArray geometry;
        for (const auto& line : juce::StringArray::fromLines (xdotool ({ "getwindowgeometry", "--shell", window })))
            geometry.set (line.upToFirstOccurrenceOf ("=", false, false),
                          line.fromFirstOccurrenceOf ("=", false, false));

        // The framework draws the title bar itself, its close button rightmost: 1.2 title-bar heights
        // (26 pixels) wide, inside a 4-pixel border.
        const auto x = geometry["X"].getIntValue() + geometry["WIDTH"].getIntValue() - 4 - 15;
        const auto y = geometry["Y"].getIntValue() + 4 + 13;
        xdotool ({ "mousemove", "--sync", juce::String (x), juce::String (y), "click", "1" });
    }

    std::unique_ptr<juce::XmlElement> storedState() const
    {
        juce::MemoryBlock blob;
        if (!blob.fromBase64Encoding (openSettings()->getValue ("filterState")))
            return nullptr;
        return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    }

    juce::File home { juce::File::createTempFile ("quirlo-home") };
    VirtualDisplay display;
};
} // namespace

TEST_F (StandaloneSession, QuitStoresTheStateAndTheNextStartRestoresIt)
{
    ASSERT_TRUE (home.createDirectory());

    runOnceAndClose();
    ASSERT_TRUE (settingsFile().existsAsFile());

    const auto first = storedState();
    ASSERT_NE (first, nullptr) << "filterState does not decode to a state blob";
    EXPECT_EQ (first->getTagName(), "Quirlo");
    EXPECT_EQ (first->getStringAttribute ("width"), "960");
    EXPECT_TRUE (openSettings()->containsKey ("audioSetup"));

    // Place a game played elsewhere; a start that restores it stores it again on quit.
    const juce::String game =
        R"({"credits": 120, "throwCount": 9, "nextTier": 200, "muted": true, "first": "Sepp", "last": "Huber", "contest": false})";
    {
        QuirloProcessor processor;
        processor.setGameState (game);
        processor.editorWidth = 1000;
        auto* pegel = processor.parameters.getParameter ("pegel");
        pegel->setValueNotifyingHost (pegel->convertTo0to1 (-6.0f));
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);

        auto settings = openSettings();
        settings->setValue ("filterState", blob.toBase64Encoding());
        ASSERT_TRUE (settings->save());
    }

    runOnceAndClose();

    const auto second = storedState();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->getStringAttribute ("game"), game);
    EXPECT_EQ (second->getStringAttribute ("width"), "1000");

    auto* pegelElement = second->getChildByAttribute ("id", "pegel");
    ASSERT_NE (pegelElement, nullptr);
    EXPECT_NEAR (pegelElement->getDoubleAttribute ("value"), -6.0, 1.0e-4);
}

TEST_F (StandaloneSession, ATerminateSignalQuitsTheOrdinaryWay)
{
    ASSERT_TRUE (home.createDirectory());

    runOnceAndClose (Quit::byTerminateSignal);

    const auto stored = storedState();
    ASSERT_NE (stored, nullptr) << "a terminated application left no state behind";
    EXPECT_EQ (stored->getTagName(), "Quirlo");
}
