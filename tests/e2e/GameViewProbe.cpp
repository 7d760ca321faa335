// Opens the real editor, with the real embedded page, for a real processor in a window of its own,
// then drives the page through the editor's own game view and restart button, and prints what it
// measured as one line of JSON. The page's events go through the editor's listeners into the trace
// file named by QUIRLO_TRACE, where the end-to-end test reads them.
//
//   QUIRLO_PROBE_STATE   game-state text the processor holds when the editor opens
//   QUIRLO_PROBE_PINGS   number of script round trips to time (default 30)
//   QUIRLO_PROBE_FPS_S   seconds over which to count the page's frames before the pings (default 0: none)
//   QUIRLO_PROBE_IDLE_S  seconds over which to take the CPU time of the browser's processes (the
//                        helper and what it started) while the page rests at the home view (default 0)
//   QUIRLO_PROBE_REOPEN  1: at the end, close the editor and open a new one, and time it until the page
//                        answers in it
#include "editor/QuirloEditor.h"
#include "plugin/QuirloProcessor.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace
{
constexpr int burstSize = 100;
constexpr double settleMs = 1500.0; // after the tent has shown
constexpr double timeoutMs = 90000.0;
constexpr double tentTimeoutMs = 30000.0;
constexpr double idleAfterTentMs = 8000.0;

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// The wall clock, which the page's performance timeline counts from too.
double epochMs()
{
    using namespace std::chrono;
    return (double) duration_cast<microseconds> (system_clock::now().time_since_epoch()).count() / 1000.0;
}

// CPU time (user and system, in clock ticks) of every process below this one: the web view's
// helper and the browser processes it started.
long long descendantTicks()
{
    std::map<int, std::pair<int, long long>> processes; // pid -> (parent, ticks)

    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName().getIntValue();
        std::ifstream statFile ("/proc/" + std::to_string (pid) + "/stat");
        std::string stat;

        if (pid <= 0 || !std::getline (statFile, stat))
            continue;

        // The fields after the command's closing parenthesis: state, parent, ..., utime (12th), stime (13th).
        std::istringstream fields (stat.substr (stat.rfind (')') + 2));
        std::string field;
        int parent = 0;
        long long user = 0, system = 0;

        for (int i = 1; fields >> field && i <= 13; ++i)
        {
            if (i == 2)
                parent = std::stoi (field);
            else if (i == 12)
                user = std::stoll (field);
            else if (i == 13)
                system = std::stoll (field);
        }

        processes[pid] = { parent, user + system };
    }

    const auto isBelowUs = [&processes] (int pid)
    {
        for (auto p = processes[pid].first; p > 1; p = processes[p].first)
            if (p == (int) ::getpid())
                return true;

        return false;
    };

    long long total = 0;

    for (const auto& [pid, process] : processes)
        if (isBelowUs (pid))
            total += process.second;

    return total;
}

// The page's way to its first frame: when its document began to load (on the wall clock) and each
// of its stages after that, as JSON text; no stages until the tent has shown.
juce::String timelineScript()
{
    return "JSON.stringify((function () {"
           "  var marks = performance.getEntriesByType('mark').filter(function (m) { return m.name.indexOf('quirlo:') "
           "=== 0; });"
           "  if (!marks.some(function (m) { return m.name === 'quirlo:tent-shown'; })) return null;"
           "  var nav = performance.getEntriesByType('navigation')[0];"
           "  var stages = [['document requested', nav ? nav.fetchStart : 0], ['document parsed', nav ? "
           "nav.domInteractive : 0]];"
           "  marks.forEach(function (m) { stages.push([m.name.slice(7), m.startTime]); });"
           "  return { origin: performance.timeOrigin, stages: stages };"
           "})())";
}

template <typename Type>
Type* findChild (juce::Component& parent, std::function<bool (Type&)> matches = nullptr)
{
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<Type*> (child); typed != nullptr && (matches == nullptr || matches (*typed)))
            return typed;

    return nullptr;
}

juce::String burstScript()
{
    return "for (var i = 0; i < " + juce::String (burstSize) +
           "; i++) window.__JUCE__.backend.emitEvent('sfx', { key: 'burst-' + i, vol: i / 100 });";
}
// The frames counted, what draws them (a software renderer or a GPU), at how many drawing-buffer
// pixels per CSS pixel and whether multisampled, as JSON text.
juce::String frameReportScript()
{
    return "JSON.stringify((function () {"
           "  var gl = document.createElement('canvas').getContext('webgl');"
           "  var info = gl && gl.getExtension('WEBGL_debug_renderer_info');"
           "  var canvas = document.querySelector('#viewport canvas');"
           "  var drawn = canvas && (canvas.getContext('webgl2') || canvas.getContext('webgl'));"
           "  return { frames: window.__probeFrames,"
           "           renderer: gl ? gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) : 'none',"
           "           pixelRatio: canvas ? canvas.width / canvas.clientWidth : 0,"
           "           multisampled: !!(drawn && drawn.getContextAttributes().antialias) };"
           "})())";
}
} // namespace

class GameViewProbe
    : public juce::JUCEApplication
    , private juce::Timer
{
public:
    const juce::String getApplicationName() override { return "QuirloGameViewProbe"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        processor = std::make_unique<QuirloProcessor>();
        processor->setGameState (juce::SystemStats::getEnvironmentVariable ("QUIRLO_PROBE_STATE", {}));
        pingsWanted = juce::SystemStats::getEnvironmentVariable ("QUIRLO_PROBE_PINGS", "30").getIntValue();
        fpsSeconds = juce::SystemStats::getEnvironmentVariable ("QUIRLO_PROBE_FPS_S", "0").getDoubleValue();
        idleSeconds = juce::SystemStats::getEnvironmentVariable ("QUIRLO_PROBE_IDLE_S", "0").getDoubleValue();

        window = std::make_unique<juce::DocumentWindow> ("Quirlo probe", juce::Colours::black, 0);
        window->setUsingNativeTitleBar (false);

        started = now();
        startedEpochMs = epochMs();
        auto editor = std::make_unique<QuirloEditor> (*processor);
        gameView = findChild<juce::WebBrowserComponent> (*editor);
        restartButton =
            findChild<juce::TextButton> (*editor, [] (auto& b) { return b.getButtonText() == "Neu starten"; });
        window->setContentOwned (editor.release(), true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);

        if (gameView == nullptr || restartButton == nullptr)
            return finish ("the editor has no game view or no restart button");

        // Before the page has loaded, evaluation must do nothing and report that.
        gameView->evaluateJavascript ("window.__probeEarly = 1", [this] (juce::WebBrowserComponent::EvaluationResult r)
                                      { earlyEvaluationRejected = r.getError() != nullptr; });
        restartButton->triggerClick(); // a click while loading changes nothing and raises nothing

        startTimer (2);
    }

    void shutdown() override
    {
        window = nullptr;
        processor = nullptr;
    }

    void systemRequestedQuit() override { quit(); }

private:
    enum class Phase
    {
        loading,
        timeline,
        idling,
        settling,
        countingFrames,
        pinging,
        restarting,
        reopening,
        done
    };

    void timerCallback() override
    {
        const auto t = now();

        if (t - started > timeoutMs)
            return finish ("timed out in phase " + juce::String ((int) phase));

        switch (phase)
        {
            case Phase::loading:
                if (gameView->isVisible())
                {
                    loadMs = t - started;
                    phase = Phase::timeline;
                }
                break;

            case Phase::timeline:
                // A page without a 3D view never shows the tent; the rest is measured all the same.
                if (t - started - loadMs > tentTimeoutMs)
                {
                    settleFrom = t;
                    phase = Phase::settling;
                }
                else if (!timelineAsked)
                {
                    askTimeline();
                }
                break;

            case Phase::idling:
                // Once the page has fitted its drawing buffer to the machine (a few seconds at the
                // full rate after the tent), then over the time asked for.
                if (idleFrom == 0.0 && t - settleFrom > idleAfterTentMs)
                {
                    idleFrom = t;
                    idleTicksBefore = descendantTicks();
                }
                else if (idleFrom > 0.0 && t - idleFrom > idleSeconds * 1000.0)
                {
                    const auto ticksPerSecond = (double) ::sysconf (_SC_CLK_TCK);
                    idleCpuPercent = 100.0 * (double) (descendantTicks() - idleTicksBefore) / ticksPerSecond /
                                     ((t - idleFrom) / 1000.0);
                    settleFrom = t - settleMs;
                    phase = Phase::settling;
                }
                break;

            case Phase::settling:
                if (t - settleFrom > settleMs && fpsSeconds > 0.0)
                {
                    gameView->evaluateJavascript (
                        "window.__probeFrames = 0; (function count() { window.__probeFrames++; "
                        "requestAnimationFrame(count); })();");
                    countingSince = t;
                    phase = Phase::countingFrames;
                }
                else if (t - settleFrom > settleMs)
                {
                    gameView->evaluateJavascript (burstScript());
                    phase = Phase::pinging;
                }
                break;

            case Phase::countingFrames:
                if (!framesAsked && t - countingSince > fpsSeconds * 1000.0)
                {
                    framesAsked = true;
                    gameView->evaluateJavascript (frameReportScript(),
                                                  [this] (juce::WebBrowserComponent::EvaluationResult r)
                                                  {
                                                      // The answer itself waits for the page, so the count
                                                      // is taken over the time until it arrives.
                                                      if (auto* value = r.getResult())
                                                      {
                                                          const auto report = juce::JSON::parse (value->toString());
                                                          framesPerSecond = (double) report["frames"] /
                                                                            ((now() - countingSince) / 1000.0);
                                                          glRenderer = report["renderer"].toString();
                                                          pixelRatio = report["pixelRatio"];
                                                          multisampled = report["multisampled"];
                                                      }
                                                      gameView->evaluateJavascript (burstScript());
                                                      phase = Phase::pinging;
                                                  });
                }
                break;

            case Phase::pinging:
                if (!pingPending && (int) roundTrips.size() < pingsWanted)
                    ping();
                else if (!pingPending)
                {
                    restartButton->triggerClick();
                    restartedAt = t;
                    phase = Phase::restarting;
                }
                break;

            case Phase::restarting:
                // The page reports the restarted game at once; give the event time to arrive.
                if (t - restartedAt > 1000.0)
                {
                    if (juce::SystemStats::getEnvironmentVariable ("QUIRLO_PROBE_REOPEN", {}) == "1")
                        reopen();
                    else
                        finish ({});
                }
                break;

            case Phase::reopening:
                if (!reopenAnswered && !pingPending && gameView->isVisible())
                {
                    pingPending = true;
                    gameView->evaluateJavascript ("1 + 1",
                                                  [this] (juce::WebBrowserComponent::EvaluationResult)
                                                  {
                                                      pingPending = false;
                                                      reopenAnswered = true;
                                                      reopenMs = now() - reopenedAt;
                                                      finish ({});
                                                  });
                }
                break;

            case Phase::done:
                break;
        }
    }

    // Asked again until the tent has shown.
    void askTimeline()
    {
        timelineAsked = true;
        gameView->evaluateJavascript (timelineScript(),
                                      [this] (juce::WebBrowserComponent::EvaluationResult r)
                                      {
                                          timelineAsked = false;
                                          const auto report = r.getResult() != nullptr
                                                                  ? juce::JSON::parse (r.getResult()->toString())
                                                                  : juce::var();

                                          if (phase != Phase::timeline || !report.isObject())
                                              return;

                                          const auto pageOrigin = (double) report["origin"] - startedEpochMs;
                                          auto stages = std::make_unique<juce::DynamicObject>();
                                          stages->setProperty ("view shows (page loaded)", loadMs);

                                          for (const auto& stage : *report["stages"].getArray())
                                              stages->setProperty (stage[0].toString(), pageOrigin + (double) stage[1]);

                                          firstOpen = juce::var (stages.release());
                                          phase = idleSeconds > 0.0 ? Phase::idling : Phase::settling;
                                          settleFrom = now();
                                      });
    }

    // The editor closed and a new one opened for the same processor, as a host does.
    void reopen()
    {
        window->clearContentComponent();
        reopenedAt = now();
        auto editor = std::make_unique<QuirloEditor> (*processor);
        auto* previous = gameView;
        gameView = findChild<juce::WebBrowserComponent> (*editor);
        reopenKeptPage = gameView == previous;
        window->setContentOwned (editor.release(), true);
        phase = Phase::reopening;
    }

    void ping()
    {
        pingPending = true;
        const auto sent = now();
        gameView->evaluateJavascript ("1 + 1",
                                      [this, sent] (juce::WebBrowserComponent::EvaluationResult r)
                                      {
                                          pingPending = false;
                                          if (auto* value = r.getResult(); value != nullptr && (int) *value == 2)
                                              roundTrips.push_back (now() - sent);
                                          else
                                              ++failedPings;
                                      });
    }

    void finish (const juce::String& error)
    {
        stopTimer();
        phase = Phase::done;
        std::sort (roundTrips.begin(), roundTrips.end());

        auto percentile = [this] (double p)
        { return roundTrips.empty() ? -1.0 : roundTrips[(size_t) ((double) (roundTrips.size() - 1) * p)]; };

        auto result = std::make_unique<juce::DynamicObject>();
        result->setProperty ("error", error);
        result->setProperty ("loadMs", loadMs);
        result->setProperty ("firstOpenMs", firstOpen);
        result->setProperty ("reopenMs", reopenMs);
        result->setProperty ("idleCpuPercent", idleCpuPercent);
        result->setProperty ("reopenKeptPage", reopenKeptPage);
        result->setProperty ("framesPerSecond", framesPerSecond);
        result->setProperty ("renderer", glRenderer);
        result->setProperty ("pixelRatio", pixelRatio);
        result->setProperty ("multisampled", multisampled);
        result->setProperty ("earlyEvaluationRejected", earlyEvaluationRejected);
        result->setProperty ("pings", (int) roundTrips.size());
        result->setProperty ("failedPings", failedPings);
        result->setProperty ("roundTripMedianMs", percentile (0.5));
        result->setProperty ("roundTripP95Ms", percentile (0.95));
        result->setProperty ("roundTripMaxMs", percentile (1.0));
        std::cout << juce::JSON::toString (juce::var (result.release()), true) << std::endl;

        setApplicationReturnValue (error.isEmpty() ? 0 : 1);
        quit();
    }

    std::unique_ptr<QuirloProcessor> processor;
    std::unique_ptr<juce::DocumentWindow> window;
    juce::WebBrowserComponent* gameView = nullptr;
    juce::TextButton* restartButton = nullptr;

    Phase phase = Phase::loading;
    double started = 0.0, startedEpochMs = 0.0, loadMs = -1.0, restartedAt = 0.0;
    bool timelineAsked = false;
    double settleFrom = 0.0;
    double idleSeconds = 0.0, idleFrom = 0.0, idleCpuPercent = -1.0;
    long long idleTicksBefore = 0;
    juce::var firstOpen;
    double reopenedAt = 0.0, reopenMs = -1.0;
    bool reopenKeptPage = false, reopenAnswered = false;
    double fpsSeconds = 0.0, countingSince = 0.0, framesPerSecond = -1.0, pixelRatio = 0.0;
    juce::String glRenderer;
    bool multisampled = false;
    bool framesAsked = false;
    bool earlyEvaluationRejected = false;
    int pingsWanted = 30;
    bool pingPending = false;
    int failedPings = 0;
    std::vector<double> roundTrips;
};

START_JUCE_APPLICATION (GameViewProbe)
