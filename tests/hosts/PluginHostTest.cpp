// Loads the built VST3 and LV2 bundles from disk through the framework's own plug-in hosting, the
// way a digital audio workstation does, and checks what such a host sees: name, buses, parameters,
// audio, state saved and restored through the format, and an editor opened and closed repeatedly.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <regex>
#include <vector>

void internWindowManagerAtoms();                                          // DesktopSession.cpp
bool containsWindowOfProgram (unsigned long window, const char* program); // DesktopSession.cpp

namespace
{
/** The bundle around the built binary (Quirlo.vst3/Contents/x86_64-linux/Quirlo.so): hosts are
    given the bundle, and recognise it by its extension. */
const juce::String vst3Bundle =
    juce::File (QUIRLO_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName();

struct HostedFormat
{
    const char* name;
    const char* fileOrIdentifier;
    const char* searchPath; // where the host looks for bundles; empty for a file-based format
};

std::ostream& operator<< (std::ostream& out, const HostedFormat& format)
{
    return out << format.name;
}

constexpr std::uint32_t stateMagic = 0x21324356; // the framework's binary XML header

/** The state a format's host hands out, as text. LV2's is Turtle. VST3's is the framework's
    binary XML (magic, length, text) around a VST3PluginState element, whose IComponent child
    holds what the plug-in's VST3 wrapper wrote: the plug-in's blob, then the wrapper's own data. */
struct HostState
{
    std::string text;
    bool wrappedAsBinaryXml = false;
};

HostState stateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        return { xml->toString (juce::XmlElement::TextFormat().singleLine()).toStdString(), true };

    return { state.toString().toStdString(), false };
}

/** The state in the form its host takes back. */
juce::MemoryBlock toHostForm (const HostState& state)
{
    juce::MemoryBlock block;

    if (!state.wrappedAsBinaryXml)
        block.append (state.text.data(), state.text.size());
    else if (const auto xml = juce::parseXML (juce::String::fromUTF8 (state.text.data(), (int) state.text.size())))
        juce::AudioProcessor::copyXmlToBinary (*xml, block);

    return block;
}

/** Where the plug-in's own state blob sits inside the host's state text: both formats carry it
    as the framework's base64 text, VST3 inside XML, LV2 inside Turtle. */
struct EmbeddedBlob
{
    size_t textStart = 0, textLength = 0; // the base64 token within the text
    juce::MemoryBlock decoded;            // the token's bytes: the blob, maybe followed by wrapper data
    size_t blobSize = 0;                  // the blob's own length (with its closing zero byte) in decoded
};

std::optional<EmbeddedBlob> findEmbeddedBlob (const std::string& container)
{
    static const std::regex token { R"([0-9]+\.[A-Za-z0-9+.]{8,})" };

    for (auto it = std::sregex_iterator (container.begin(), container.end(), token); it != std::sregex_iterator(); ++it)
    {
        EmbeddedBlob found;

        if (!found.decoded.fromBase64Encoding (juce::String (it->str())) || found.decoded.getSize() < 8)
            continue;

        const auto* bytes = static_cast<const std::uint8_t*> (found.decoded.getData());

        if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
            continue;

        // copyXmlToBinary ends the text with a zero byte that its length does not count.
        found.blobSize = 8 + (size_t) juce::ByteOrder::littleEndianInt (bytes + 4) + 1;

        if (found.blobSize > found.decoded.getSize() || bytes[found.blobSize - 1] != 0)
            continue;

        found.textStart = (size_t) it->position();
        found.textLength = (size_t) it->length();
        return found;
    }

    return std::nullopt;
}

std::unique_ptr<juce::XmlElement> blobXml (const EmbeddedBlob& blob)
{
    return juce::AudioProcessor::getXmlFromBinary (blob.decoded.getData(), (int) blob.blobSize);
}

/** The host's state with the plug-in's blob replaced by one whose XML the caller edited;
    whatever the wrapper stored after the blob stays as it was. */
HostState withEditedBlob (HostState state, const EmbeddedBlob& blob, const juce::XmlElement& xml)
{
    juce::MemoryBlock replacement;
    juce::AudioProcessor::copyXmlToBinary (xml, replacement);
    replacement.append (static_cast<const char*> (blob.decoded.getData()) + blob.blobSize,
                        blob.decoded.getSize() - blob.blobSize);
    state.text.replace (blob.textStart, blob.textLength, replacement.toBase64Encoding().toStdString());
    return state;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (64) == name)
            return parameter;

    return nullptr;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** The processes this one has started itself: a browser run in a fork of the host would be one. */
int countChildProcesses()
{
    int count = 0;

    for (const auto& task :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        count +=
            juce::StringArray::fromTokens (task.getFile().getChildFile ("children").loadFileAsString(), " ", "").size();

    return count;
}

/** Copies of the built bundles without the web view's helper program, as a user may have
    installed them; deleted with this object. */
#ifdef QUIRLO_WEBVIEW_HELPER
struct BundlesWithoutHelper
{
    BundlesWithoutHelper()
    {
        juce::File (vst3Bundle).copyDirectoryTo (root.getChildFile ("vst3/Quirlo.vst3"));
        juce::File (QUIRLO_LV2_DIRECTORY)
            .getChildFile ("Quirlo.lv2")
            .copyDirectoryTo (lv2Directory().getChildFile ("Quirlo.lv2"));

        for (const auto& helper : root.findChildFiles (juce::File::findFiles, true, QUIRLO_WEBVIEW_HELPER))
            helper.deleteFile();
    }

    ~BundlesWithoutHelper() { root.deleteRecursively(); }

    juce::File vst3() const { return root.getChildFile ("vst3/Quirlo.vst3"); }
    juce::File lv2Directory() const { return root.getChildFile ("lv2"); }
    int helpersLeft() const { return root.findChildFiles (juce::File::findFiles, true, QUIRLO_WEBVIEW_HELPER).size(); }

    const juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("quirlo-without-helper", "");
};
#endif

/** What the process writes to its standard error while this object lives, where the plug-in
    logs why its game view cannot be shown; the editor that logs it shows the same in its window. */
struct CapturedStandardError
{
    CapturedStandardError()
    {
        std::fflush (stderr);
        const auto captured =
            ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
        ::dup2 (captured, 2);
        ::close (captured);
    }

    ~CapturedStandardError()
    {
        std::fflush (stderr);
        ::dup2 (saved, 2);
        ::close (saved);
        std::cerr << file.loadFileAsString();
        file.deleteFile();
    }

    int count (const juce::String& text) const
    {
        std::fflush (stderr);
        const auto captured = file.loadFileAsString();
        int found = 0;

        for (auto at = captured.indexOf (text); at >= 0; at = captured.indexOf (at + 1, text))
            ++found;

        return found;
    }

    const int saved = ::dup (2);
    const juce::File file = juce::File::createTempFile ("stderr");
};

/** The processes that the given one has started, with their names (as the kernel shortens them). */
std::vector<std::pair<int, juce::String>> childProcessesOf (const juce::String& pid)
{
    std::vector<std::pair<int, juce::String>> children;

    for (const auto& task :
         juce::RangedDirectoryIterator (juce::File ("/proc/" + pid + "/task"), false, "*", juce::File::findDirectories))
        for (const auto& child :
             juce::StringArray::fromTokens (task.getFile().getChildFile ("children").loadFileAsString(), " ", ""))
            children.emplace_back (child.getIntValue(),
                                   juce::File ("/proc/" + child + "/comm").loadFileAsString().trimEnd());

    return children;
}

std::vector<int> childProcessesNamed (const juce::String& pid, const juce::String& name)
{
    std::vector<int> named;

    for (const auto& [child, childName] : childProcessesOf (pid))
        if (childName == name.substring (0, 15))
            named.push_back (child);

    return named;
}

/** Closes the editor as a host does. JUCE 7's XEmbedComponent, which the framework's hosts put
    around a plug-in's window, answers each ConfigureNotify of that window with an asynchronous
    callback that holds a bare pointer to it; a callback still queued when the component is
    deleted runs on freed memory. So the window is hidden first, the events that hiding causes
    are handled, and the editor is deleted by a message queued behind their callbacks. */
void closeEditor (juce::DocumentWindow& window, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    window.setVisible (false);
    window.clearContentComponent();
    pumpMessages (100);
    juce::MessageManager::callAsync ([doomed = std::shared_ptr<juce::AudioProcessorEditor> (std::move (editor))] {});
    pumpMessages (20);
}

class PluginHostTest : public ::testing::TestWithParam<HostedFormat>
{
protected:
    void SetUp() override
    {
        // Before any window of the host or the plug-in: without a window manager's atoms the
        // framework's window code sets properties with atom 0, and the X error ends the host.
        internWindowManagerAtoms();

        // The manager takes ownership of its formats.
        formats.addFormat (std::make_unique<juce::VST3PluginFormat>().release());
        formats.addFormat (std::make_unique<juce::LV2PluginFormat>().release());
    }

    std::unique_ptr<juce::AudioPluginInstance> load() { return load (GetParam()); }

    std::unique_ptr<juce::AudioPluginInstance> load (const HostedFormat& hosted)
    {
        auto* format = formatNamed (hosted.name);

        if (format == nullptr)
            return nullptr;

        if (*hosted.searchPath != 0)
            format->searchPathsForPlugins (juce::FileSearchPath (hosted.searchPath), false, false);

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, hosted.fileOrIdentifier);

        if (found.size() != 1)
            return nullptr;

        juce::String error;
        auto plugin = formats.createPluginInstance (*found[0], sampleRate, blockSize, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return plugin;
    }

    juce::AudioPluginFormat* formatNamed (const juce::String& name)
    {
        for (auto* format : formats.getFormats())
            if (format->getName() == name)
                return format;

        return nullptr;
    }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;
    juce::AudioPluginFormatManager formats;
};

TEST_P (PluginHostTest, ShowsItsNameOneStereoOutputAndThreeLevelParameters)
{
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getName(), "Quirlo");
    EXPECT_EQ (plugin->getBusCount (true), 0);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

    struct Expected
    {
        const char* name;
        float minimum, maximum, defaultValue;
        const char *lowestText, *defaultText, *highestText;
    };

    // Hosts show a parameter's range through its texts at the ends of the normalised range.
    // A VST3 host has nothing but the normalised value and the plug-in's text (Ardour shows
    // "pegel" as 0 to 1 with these texts); the framework's LV2 host shows values only.
    const bool showsPluginTexts = juce::String (GetParam().name) == "VST3";

    for (const auto& expected : { Expected { "Musik", 0.0f, 1.0f, 1.0f, "0 %", "100 %", "100 %" },
                                  Expected { "Geraeusche", 0.0f, 1.0f, 1.0f, "0 %", "100 %", "100 %" },
                                  Expected { "Pegel", -48.0f, 6.0f, 0.0f, "-inf dB", "0.0 dB", "6.0 dB" } })
    {
        SCOPED_TRACE (expected.name);
        auto* parameter = parameterNamed (*plugin, expected.name);
        ASSERT_NE (parameter, nullptr);

        const auto scale = [&] (float normalised)
        { return expected.minimum + normalised * (expected.maximum - expected.minimum); };

        EXPECT_NEAR (scale (parameter->getDefaultValue()), expected.defaultValue, 1.0e-3f);
        EXPECT_FALSE (parameter->getText (0.0f, 32).isEmpty());
        EXPECT_NE (parameter->getText (0.0f, 32), parameter->getText (1.0f, 32));

        if (showsPluginTexts)
        {
            EXPECT_EQ (parameter->getText (0.0f, 32), expected.lowestText);
            EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 32), expected.defaultText);
            EXPECT_EQ (parameter->getText (1.0f, 32), expected.highestText);
        }
    }
}

TEST_P (PluginHostTest, ProcessesAudioAndFollowsItsParameters)
{
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    plugin->enableAllBuses();
    plugin->prepareToPlay (sampleRate, blockSize);

    auto* pegel = parameterNamed (*plugin, "Pegel");
    ASSERT_NE (pegel, nullptr);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    // Two seconds of blocks, the output level moving under them as automation would.
    for (int block = 0; block < 200; ++block)
    {
        if (block % 20 == 0)
            pegel->setValueNotifyingHost ((float) (block % 100) / 100.0f);

        buffer.clear();
        plugin->processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i))) << "block " << block;
    }

    pegel->setValueNotifyingHost (0.25f);
    EXPECT_NEAR (pegel->getValue(), 0.25f, 1.0e-3f);

    plugin->releaseResources();
}

TEST_P (PluginHostTest, RestoresGameTextWidthAndParametersThroughTheHostsState)
{
    const auto original = load();
    ASSERT_NE (original, nullptr);

    // Stand in for a page that saved a game, an editor that was widened and levels that were
    // turned: a project stored by the host with those in the plug-in's blob.
    const auto saved = stateOf (*original);
    const auto blob = findEmbeddedBlob (saved.text);
    ASSERT_TRUE (blob.has_value()) << "no plug-in blob in the host's state:\n" << saved.text.substr (0, 2000);

    auto xml = blobXml (*blob);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Quirlo");

    const juce::String game {
        R"({"credits": 260, "throwCount": 31, "nextTier": 400, "muted": true, "first": "Grüß Gott", "last": "Zöe", "contest": 2})"
    };
    xml->setAttribute ("game", game);
    xml->setAttribute ("width", 1300);

    // Real values, none of them a default, and what the host shows for each (0 to 1).
    const struct
    {
        const char *id, *name;
        double value;
        float shown;
    } levels[] = { { "musik", "Musik", 0.25, 0.25f },
                   { "geraeusche", "Geraeusche", 0.5, 0.5f },
                   { "pegel", "Pegel", -12.0, 36.0f / 54.0f } };

    for (const auto& level : levels)
    {
        auto* param = xml->getChildByAttribute ("id", level.id);
        ASSERT_NE (param, nullptr) << level.id;
        param->setAttribute ("value", level.value);
    }

    const auto project = withEditedBlob (saved, *blob, *xml);

    // The other instance moves on, so that a value taken from it would show.
    for (const auto& level : levels)
    {
        auto* param = parameterNamed (*original, level.name);
        ASSERT_NE (param, nullptr) << level.name;
        param->setValueNotifyingHost (0.9f);
    }

    const auto restored = load();
    ASSERT_NE (restored, nullptr);
    const auto projectInHostForm = toHostForm (project);
    restored->setStateInformation (projectInHostForm.getData(), (int) projectInHostForm.getSize());

    const auto again = findEmbeddedBlob (stateOf (*restored).text);
    ASSERT_TRUE (again.has_value());
    const auto restoredXml = blobXml (*again);
    ASSERT_NE (restoredXml, nullptr);

    // Compared as JSON: the processor writes the object in its own spacing.
    const auto asJson = [] (const juce::String& text) { return juce::JSON::toString (juce::JSON::parse (text), true); };
    EXPECT_EQ (asJson (restoredXml->getStringAttribute ("game")), asJson (game));
    EXPECT_EQ (restoredXml->getIntAttribute ("width"), 1300);

    // The restored levels must reach the host's own view of the parameters too, or its controls
    // and its automation start from wrong values. LV2 carries them as patch messages in the
    // plug-in's next processed block; VST3 through the controller's state.
    restored->prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    buffer.clear();
    restored->processBlock (buffer, midi);
    restored->releaseResources();

    for (const auto& level : levels)
    {
        auto* param = parameterNamed (*restored, level.name);
        ASSERT_NE (param, nullptr) << level.name;
        EXPECT_NEAR (param->getValue(), level.shown, 1.0e-3f) << level.name;
    }
}

TEST_P (PluginHostTest, OpensAndClosesItsEditorTwentyTimes)
{
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    plugin->prepareToPlay (sampleRate, blockSize);

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor { plugin->createEditorIfNeeded() };
        ASSERT_NE (editor, nullptr);
        EXPECT_GT (editor->getWidth(), 0);
        EXPECT_GT (editor->getHeight(), 0);

        juce::DocumentWindow window ("Quirlo host", juce::Colours::black, juce::DocumentWindow::closeButton);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        pumpMessages (150);

        closeEditor (window, editor);
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    }

    plugin->releaseResources();
}

// Where the page runs in our helper program (JUCE 7): it sits in the editor, and a bundle without
// it shows why instead of forking the host.
#ifdef QUIRLO_WEBVIEW_HELPER
TEST_P (PluginHostTest, ShowsThePageInsideItsEditor)
{
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor { plugin->createEditorIfNeeded() };
    ASSERT_NE (editor, nullptr);

    juce::DocumentWindow window ("Quirlo host", juce::Colours::black, juce::DocumentWindow::closeButton);
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);

    // The page is shown by the web view's helper program, in a window of its own that the editor
    // embeds (XEmbed): once that window sits inside the host's window, the page is on screen.
    const auto hostWindow = (unsigned long) (juce::pointer_sized_uint) window.getWindowHandle();
    bool embedded = false;

    for (int waitedMs = 0; waitedMs < 30000 && !embedded; waitedMs += 100)
    {
        pumpMessages (100);
        embedded = containsWindowOfProgram (hostWindow, QUIRLO_WEBVIEW_HELPER);
    }

    EXPECT_TRUE (embedded) << "no window of the web view's helper in the editor after 30 s";
    closeEditor (window, editor);
}

/** An editor window of its own around a plug-in's editor, as a host opens one. */
struct OpenEditor
{
    explicit OpenEditor (juce::AudioPluginInstance& plugin)
        : editor (plugin.createEditorIfNeeded())
    {
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
    }

    ~OpenEditor()
    {
        if (editor != nullptr)
            closeEditor (window, editor);
    }

    bool showsAPageOfTheHelper()
    {
        return containsWindowOfProgram ((unsigned long) (juce::pointer_sized_uint) window.getWindowHandle(),
                                        QUIRLO_WEBVIEW_HELPER);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::DocumentWindow window { "Quirlo host", juce::Colours::black, juce::DocumentWindow::closeButton };
};

/** A closed editor's page is not kept here: a closed editor's page really goes. */
struct NoKeptPages
{
    NoKeptPages() { ::setenv ("QUIRLO_KEEP_GAME_VIEW_SECONDS", "0", 1); }
    ~NoKeptPages() { ::unsetenv ("QUIRLO_KEEP_GAME_VIEW_SECONDS"); }
};

TEST_P (PluginHostTest, EditorsShareOneHelperAndOneWebProcessEachWithAPageOfItsOwnAndComeBackTogether)
{
    const NoKeptPages noKeptPages;
    const auto firstPlugin = load();
    const auto secondPlugin = load();
    ASSERT_NE (firstPlugin, nullptr);
    ASSERT_NE (secondPlugin, nullptr);

    const auto self = juce::String (::getpid());
    const auto helpers = [&] { return childProcessesNamed (self, QUIRLO_WEBVIEW_HELPER); };
    // WebKit may start a process and give it up again while pages open.
    const auto webProcessesOf = [] (int helper)
    {
        auto count = childProcessesNamed (juce::String (helper), "WebKitWebProcess").size();

        for (int waitedMs = 0; waitedMs < 15000 && count != 1; waitedMs += 100)
        {
            pumpMessages (100);
            count = childProcessesNamed (juce::String (helper), "WebKitWebProcess").size();
        }

        return count;
    };

    auto one = std::make_unique<OpenEditor> (*firstPlugin);
    auto two = std::make_unique<OpenEditor> (*secondPlugin);
    ASSERT_NE (one->editor, nullptr);
    ASSERT_NE (two->editor, nullptr);

    const auto bothShowAPage = [&]
    {
        for (int waitedMs = 0; waitedMs < 60000; waitedMs += 100)
        {
            pumpMessages (100);

            if (one->showsAPageOfTheHelper() && two->showsAPageOfTheHelper())
                return true;
        }

        return false;
    };

    // Each editor embeds a page window of its own, and both pages are shown by one helper.
    ASSERT_TRUE (bothShowAPage()) << "not both editors show a page of the helper after 60 s";
    pumpMessages (2000);
    const auto first = helpers();
    ASSERT_EQ (first.size(), 1u) << "each editor started a helper of its own";
    ASSERT_EQ (webProcessesOf (first[0]), 1u) << "the pages do not share one web process";
    const auto webProcess = childProcessesNamed (juce::String (first[0]), "WebKitWebProcess");

    // The web process dies: both pages come back, in one new helper.
    ::kill (webProcess[0], SIGKILL);

    for (int waitedMs = 0; waitedMs < 30000 && (helpers().empty() || helpers() == first); waitedMs += 100)
        pumpMessages (100);

    ASSERT_TRUE (bothShowAPage()) << "not both editors show a page again after their web process died";
    pumpMessages (2000);
    const auto running = helpers();
    ASSERT_EQ (running.size(), 1u) << "the editors came back with a helper each";
    EXPECT_NE (running, first);
    EXPECT_EQ (webProcessesOf (running[0]), 1u);

    // One editor closed: the other's page runs on, in the same helper.
    one.reset();
    pumpMessages (2000);
    EXPECT_EQ (helpers(), running) << "closing one editor ended or replaced the helper";
    EXPECT_TRUE (two->showsAPageOfTheHelper()) << "closing one editor took the other's page";
    EXPECT_EQ (webProcessesOf (running[0]), 1u);

    // The last closed, the helper ends.
    two.reset();

    for (int waitedMs = 0; waitedMs < 10000 && !helpers().empty(); waitedMs += 100)
        pumpMessages (100);

    EXPECT_TRUE (helpers().empty()) << "the helper outlived the last editor";
}

TEST_P (PluginHostTest, WithoutItsHelperShowsWhyInsteadOfForkingTheHost)
{
    const BundlesWithoutHelper bundles;
    ASSERT_EQ (bundles.helpersLeft(), 0);

    const auto vst3 = bundles.vst3().getFullPathName();
    const auto lv2Directory = bundles.lv2Directory().getFullPathName();
    const auto hosted = juce::String (GetParam().name) == "VST3"
                            ? HostedFormat { "VST3", vst3.toRawUTF8(), "" }
                            : HostedFormat { "LV2", QUIRLO_LV2_URI, lv2Directory.toRawUTF8() };

    const auto plugin = load (hosted);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (sampleRate, blockSize);

    const auto processesBefore = countChildProcesses();
    const CapturedStandardError log;
    const juce::String missingHelper { "the game view cannot show its page: The web view's helper program is missing" };

    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor { plugin->createEditorIfNeeded() };
        ASSERT_NE (editor, nullptr);

        juce::DocumentWindow window ("Quirlo host", juce::Colours::black, juce::DocumentWindow::closeButton);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);

        // The editor learns of the missing helper from the message loop: wait until it has, and
        // watch the whole time that nothing was started beside the host.
        for (int waitedMs = 0; waitedMs < 30000 && log.count (missingHelper) <= round; waitedMs += 100)
        {
            pumpMessages (100);
            ASSERT_LE (countChildProcesses(), processesBefore);
        }

        EXPECT_EQ (log.count (missingHelper), round + 1) << "the editor did not learn why it has no game view";

        // The sound goes on without the game view.
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        plugin->processBlock (buffer, midi);
        EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, blockSize)));

        closeEditor (window, editor);
        EXPECT_LE (countChildProcesses(), processesBefore);
    }

    plugin->releaseResources();
}
#endif

INSTANTIATE_TEST_SUITE_P (Formats, PluginHostTest,
                          ::testing::Values (HostedFormat { "VST3", vst3Bundle.toRawUTF8(), "" },
                                             HostedFormat { "LV2", QUIRLO_LV2_URI, QUIRLO_LV2_DIRECTORY }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
