#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "compat/WebBrowserComponent.h"

#include "VelmoraLookAndFeel.h"
#include "plugin/QuirloProcessor.h"

#include <functional>
#include <memory>

/** The plug-in's window content: a header with the title block and the restart button, the game
    page in the middle, and a footer with two hint lines, three level knobs and the maker's link.
    Everything except the controls themselves is painted here. */
class QuirloEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuirloEditor (QuirloProcessor& p);
    ~QuirloEditor() override;

    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    /** True when a release at this point (editor coordinates) opens the maker's blog: inside the
        title block as last painted, right and bottom edges excluded. */
    [[nodiscard]] bool isBlogClick (juce::Point<float> position) const noexcept;

    /** The web view with the game page. It shows itself once the page has loaded, so that until
        then the editor's own background shows in its place. A page that cannot be shown (no
        browser, or a load that failed) keeps it hidden for good: the failure is logged and
        handed to onUnavailable as the line the editor shows instead. */
    class GameView : public juce::WebBrowserComponent
    {
    public:
        using juce::WebBrowserComponent::WebBrowserComponent;
        ~GameView() override;

        /** Called once, with the line to show in the view's place. */
        std::function<void (const juce::String&)> onUnavailable;

        /** Called when the page was lost after it had run (its browser process crashed or was
            killed); the view stays hidden, and the editor may replace it. */
        std::function<void()> onLost;

        /** Called when the page has loaded and the view shows it. */
        std::function<void()> onShown;

        void pageFinishedLoading (const juce::String& url) override;
        bool pageLoadHadNetworkError (const juce::String& errorInfo) override;

        /** The user's line (German) for an error of the web view. */
        static juce::String describeFailure (const juce::String& errorInfo);

        /** Whether the error says that a page that had run was lost. */
        static bool isLoss (const juce::String& errorInfo);

        /** Whether the page has loaded and runs: neither failed nor lost since. */
        bool isRunning() const noexcept { return loaded && !failed && !lost; }

        void visibilityChanged() override;
        void parentHierarchyChanged() override;

        /** Tells the page whether the view is showing, when that changed. The helper sees only
            whether the editor's window is on screen; a host may also hide the editor, or the
            editor the view, inside a window that stays up. The page pauses while either says so. */
        void tellPageWhetherShown();

    private:
        bool failed = false;
        bool loaded = false;
        bool lost = false;
        bool toldShown = true;
    };

private:
    /** One level control: the knob with its value box, its caption above it, and its link to
        the parameter. */
    struct Knob
    {
        juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
        juce::Label label { {}, {} };
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    void setUpKnob (Knob& knob, const juce::String& parameterID, const juce::String& caption,
                    const juce::String& tooltip);

    /** The web view's options: the page from the embedded resources, the saved game as
        initialisation data, and the listeners of the page's events. */
    juce::WebBrowserComponent::Options browserOptions();

    /** Takes up the view that a closed editor of this processor left running, or else starts a
        new one. */
    void startGameView();
    /** Makes a view, hidden until its page has loaded, and points it at the page. */
    void startNewGameView();
    void adoptGameView (std::unique_ptr<GameView> view);

    /** A lost page is replaced by a new one, which takes up the game from the processor's copy;
        a browser that keeps failing gets no more tries, and the editor says so. */
    void replaceLostGameView();
    void showGameViewLine (const juce::String& line);

    // The processor that created this editor; it outlives the editor.
    QuirloProcessor& processorRef;

    // Look and title picture, then the controls in the order they are set up.
    VelmoraLookAndFeel lookAndFeel;
    std::unique_ptr<juce::Drawable> badge;
    juce::TooltipWindow tooltipWindow { this, 600 };
    juce::TextButton restartButton { "Neu starten" };
    juce::HyperlinkButton websiteLink;
    Knob musikKnob;
    Knob geraeuscheKnob;
    Knob pegelKnob;
    juce::Label gameViewProblem; // shown in the game's place when the page cannot be shown

    // The clickable title block, known once it has been painted.
    juce::Rectangle<float> blogArea;

    // The game, built after every control, and how often it was lost and started again.
    std::unique_ptr<GameView> gameView;
    int gameViewRestarts = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuirloEditor)
};
