// What each further open editor costs in our own plug-in host. Loads the built plug-in several
// times through the framework's hosting (VST3 or LV2), opens the editors one after the other, each
// in a window of its own, and once each page is shown and has settled prints the proportional
// memory (PSS) of every process below the host: the web view's helpers and the browser processes
// they started, with how many helpers and web processes run. Under a display (bench/editors.sh).
//   quirlo_bench_editors [VST3|LV2] [editors, default 4] [settle seconds, default 10]
// QUIRLO_BENCH_BUNDLES=folder takes Quirlo.vst3 and Quirlo.lv2 from there instead of this build,
// to measure another build's bundles with the same bench.
#include <juce_audio_processors/juce_audio_processors.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <unistd.h>

void internWindowManagerAtoms();                                          // tests/hosts/DesktopSession.cpp
bool containsWindowOfProgram (unsigned long window, const char* program); // tests/hosts/DesktopSession.cpp

namespace
{
struct Process
{
    int parent = 0;
    juce::String name;
};

// Takes a snapshot of /proc, keyed by process id, with the parent links that processesBelowUs
// climbs.
std::map<int, Process> allProcesses()
{
    std::map<int, Process> processes;

    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        // Entries that are not processes, such as "self", convert to 0 and are skipped below. A
        // process that ended since the listing is skipped too, because its stat file can no longer
        // be read.
        const auto pid = entry.getFile().getFileName().getIntValue();
        std::ifstream statFile ("/proc/" + std::to_string (pid) + "/stat");
        std::string stat;

        if (pid <= 0 || !std::getline (statFile, stat))
            continue;

        // A process name may itself contain spaces and brackets, so it runs from the first opening
        // to the last closing one. In "47 (a b) c) S 12" the name is "a b) c", and reading goes on
        // after it with state S and parent 12.
        const auto open = stat.find ('('), close = stat.rfind (')');
        std::istringstream fields (stat.substr (close + 2));
        std::string state;
        Process process;
        fields >> state >> process.parent;
        process.name = stat.substr (open + 1, close - open - 1);
        processes[pid] = process;
    }

    return processes;
}

// PSS charges each process its share of a shared page: 10 MiB shared by two count 5 MiB in each,
// so the values can be summed without counting memory twice. The colon in the prefix keeps out
// lines such as "Pss_Anon:". A process that is gone or unreadable counts as 0.
long pssKiB (int pid)
{
    std::ifstream rollup ("/proc/" + std::to_string (pid) + "/smaps_rollup");
    std::string line;

    while (std::getline (rollup, line))
        if (line.rfind ("Pss:", 0) == 0)
            return std::stol (line.substr (4));

    return 0;
}

struct Below
{
    long kib = 0;
    int helpers = 0, webProcesses = 0, networkProcesses = 0;
};

Below processesBelowUs()
{
    const auto processes = allProcesses();
    const auto self = (int) ::getpid();
    Below below;

    for (const auto& [pid, process] : processes)
    {
        auto parent = process.parent;

        // Climbs from parent to parent until it meets the host, process 1 or a gap in the
        // snapshot, which ends the climb as 0. With host 100, helper 200 and its child 300,
        // process 300 climbs over 200 to 100 and is counted. The host itself is not, as its climb
        // starts at its own parent.
        while (parent > 1 && parent != self)
            parent = processes.count (parent) != 0 ? processes.at (parent).parent : 0;

        if (parent != self)
            continue;

        below.kib += pssKiB (pid);
        below.helpers += process.name == "quirlo-webview" ? 1 : 0;
        // The kernel cuts process names to 15 characters, so WebKitWebProcess and
        // WebKitNetworkProcess have to be compared in their shortened forms.
        below.webProcesses += process.name == "WebKitWebProces" ? 1 : 0;
        below.networkProcesses += process.name == "WebKitNetworkPr" ? 1 : 0;
    }

    return below;
}

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormatManager& formats,
                                                 const juce::String& formatName)
{
    for (auto* format : formats.getFormats())
    {
        if (format->getName() != formatName)
            continue;

        const auto isVst3 = formatName == "VST3";
        const auto otherBundles = juce::SystemStats::getEnvironmentVariable ("QUIRLO_BENCH_BUNDLES", {});

        // An LV2 plug-in is looked up by its URI, which works only once its bundle has been loaded
        // from the search path. The call is made for that effect, and its result is not used.
        if (!isVst3)
            format->searchPathsForPlugins (
                juce::FileSearchPath (otherBundles.isNotEmpty() ? otherBundles : QUIRLO_LV2_DIRECTORY), false, false);

        juce::OwnedArray<juce::PluginDescription> found;
        // The binary lies at Quirlo.vst3/Contents/<architecture>/, so three steps up lead to the
        // bundle.
        const auto vst3Bundle =
            otherBundles.isNotEmpty()
                ? juce::File (otherBundles).getChildFile ("Quirlo.vst3")
                : juce::File (QUIRLO_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
        format->findAllTypesForFile (found, isVst3 ? vst3Bundle.getFullPathName() : juce::String (QUIRLO_LV2_URI));

        juce::String error;
        // Anything but exactly one description found gives null, as does a failed creation; main
        // reports both in the same way.
        return found.size() == 1 ? formats.createPluginInstance (*found[0], 48000.0, 512, error) : nullptr;
    }

    return nullptr;
}

// Owns the editor but not the plug-in, which must outlive it. The editor is declared before the
// window because the window takes it as content in the constructor, and the destructor detaches it
// before either member is destroyed.
struct EditorWindow
{
    explicit EditorWindow (juce::AudioPluginInstance& plugin)
        : editor (plugin.createEditorIfNeeded())
    {
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
    }

    ~EditorWindow() { window.clearContentComponent(); }

    bool showsItsPage()
    {
        return containsWindowOfProgram ((unsigned long) (juce::pointer_sized_uint) window.getWindowHandle(),
                                        "quirlo-webview");
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::DocumentWindow window { "Quirlo bench", juce::Colours::black, juce::DocumentWindow::closeButton };
};

// Waits with the message loop running, because the windows and the plug-ins' editors need their
// events handled while the pages load.
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::String formatName = argc > 1 ? argv[1] : "VST3";
    const auto editors = argc > 2 ? juce::String (argv[2]).getIntValue() : 4;
    const auto settleMs = (argc > 3 ? juce::String (argv[3]).getIntValue() : 10) * 1000;

    const juce::ScopedJuceInitialiser_GUI gui;
    internWindowManagerAtoms();

    juce::AudioPluginFormatManager formats;
    // The format manager takes ownership of the raw pointer, hence the release.
    formats.addFormat (std::make_unique<juce::VST3PluginFormat>().release());
    formats.addFormat (std::make_unique<juce::LV2PluginFormat>().release());

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    std::vector<std::unique_ptr<EditorWindow>> windows;
    long previousKiB = 0;
    int status = 0;

    for (int count = 1; count <= editors; ++count)
    {
        plugins.push_back (load (formats, formatName));

        if (plugins.back() == nullptr)
        {
            std::cout << "cannot load the " << formatName << std::endl;
            // Leaves the loop instead of returning, so editors that are already open still go
            // through the ordered teardown below.
            status = 1;
            break;
        }

        windows.push_back (std::make_unique<EditorWindow> (*plugins.back()));
        windows.back()->window.setTopLeftPosition (40 * count, 30 * count);

        // Looks every 100 ms for up to 60 s and then goes on to the measurement either way.
        for (int waitedMs = 0; waitedMs < 60000 && !windows.back()->showsItsPage(); waitedMs += 100)
            pump (100);

        pump (settleMs);
        const auto below = processesBelowUs();
        // The difference is taken in KiB before dividing, and the division drops the remainder.
        // After 3000 and then 6200 KiB it prints 2 and 6 MiB in total but 3 MiB more.
        std::cout << formatName << ", " << count << " editor(s) open: " << below.kib / 1024 << " MiB PSS, "
                  << (below.kib - previousKiB) / 1024 << " MiB more than before; " << below.helpers << " helper(s), "
                  << below.webProcesses << " web process(es), " << below.networkProcesses << " network process(es)"
                  << std::endl;
        previousKiB = below.kib;
    }

    // The editors must go before the plug-ins that made them, and the pump in between lets the
    // messages from closing them be handled.
    windows.clear();
    pump (500);
    plugins.clear();
    return status;
}
