// Opens the real editor, with the real embedded page, for a real processor in a window of its own,
// then drives the page through the editor's own game view and restart button, and prints what it
// measured as one line of JSON. The page's events go through the editor's listeners into the trace
// file named by QUIRLO_TRACE, where the end-to-end test reads them.
//
//   QUIRLO_PROBE_STATE   game-state text the processor holds when the editor opens
//   QUIRLO_PROBE_PINGS   number of script round trips to time (default 30)
//   QUIRLO_PROBE_FPS_S   seconds over which to count the page's frames before the pings (default 0: none)
#include "editor/QuirloEditor.h"
#include "plugin/QuirloProcessor.h"

#include <algorithm>
#include <iostream>

namespace
{
constexpr int burstSize = 100;
constexpr double settleMs = 1500.0; // the page attaches its game shortly after it has loaded
constexpr double timeoutMs = 90000.0;

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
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

        window = std::make_unique<juce::DocumentWindow> ("Quirlo probe", juce::Colours::black, 0);
        window->setUsingNativeTitleBar (false);

        started = now();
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
        settling,
        countingFrames,
        pinging,
        restarting,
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
                    phase = Phase::settling;
                }
                break;

            case Phase::settling:
                if (t - started - loadMs > settleMs && fpsSeconds > 0.0)
                {
                    gameView->evaluateJavascript (
                        "window.__probeFrames = 0; (function count() { window.__probeFrames++; "
                        "requestAnimationFrame(count); })();");
                    countingSince = t;
                    phase = Phase::countingFrames;
                }
                else if (t - started - loadMs > settleMs)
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
                    finish ({});
                break;

            case Phase::done:
                break;
        }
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
    double started = 0.0, loadMs = -1.0, restartedAt = 0.0;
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
