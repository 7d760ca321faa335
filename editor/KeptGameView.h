#pragma once

#include "QuirloEditor.h"

#include <memory>

/** A closed editor's game view, kept running, hidden and paused, for the processor's next editor:
    reopened within the keep time, the game shows at once, as it stood, without starting a browser
    and loading the page again. Kept in the processor's keepsake slot; it ends itself when the time
    is up, and with the processor at the latest. Nothing is kept for a processor whose editor was
    never opened. Message thread only. */
class KeptGameView final
    : public QuirloProcessor::EditorKeepsake
    , private juce::Timer
{
public:
    /** How long a closed editor's view is kept: a few minutes, for the user who closes an editor
        to look at something else and comes back. QUIRLO_KEEP_GAME_VIEW_SECONDS sets another time
        (0 keeps nothing). */
    static constexpr int defaultKeepSeconds = 300;
    static int keepMilliseconds();

    /** Keeps a view that still runs its page for the processor's next editor, in place of any
        view kept before; any other view just ends. */
    static void keep (std::unique_ptr<QuirloEditor::GameView> view, QuirloProcessor& processor);

    /** The view kept for this processor, when there is one; the processor keeps nothing after. */
    static std::unique_ptr<QuirloEditor::GameView> takeFrom (QuirloProcessor& processor);

    KeptGameView (std::unique_ptr<QuirloEditor::GameView> view, QuirloProcessor& processor, int keepMs);
    ~KeptGameView() override;

private:
    void timerCallback() override;

    std::unique_ptr<QuirloEditor::GameView> view;
    QuirloProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeptGameView)
};
