#include "KeptGameView.h"

#include <cstdlib>

int KeptGameView::keepMilliseconds()
{
    if (const auto* seconds = std::getenv ("QUIRLO_KEEP_GAME_VIEW_SECONDS"))
        return juce::roundToInt (juce::jmax (0.0, juce::String (seconds).getDoubleValue()) * 1000.0);

    return defaultKeepSeconds * 1000;
}

void KeptGameView::keep (std::unique_ptr<QuirloEditor::GameView> view, QuirloProcessor& processor)
{
    const auto keepMs = keepMilliseconds();

    if (view == nullptr || !view->isRunning() || keepMs <= 0)
        return;

    processor.editorKeepsake = std::make_unique<KeptGameView> (std::move (view), processor, keepMs);
}

std::unique_ptr<QuirloEditor::GameView> KeptGameView::takeFrom (QuirloProcessor& processor)
{
    auto* kept = dynamic_cast<KeptGameView*> (processor.editorKeepsake.get());

    if (kept == nullptr)
        return nullptr;

    // A page lost while it was kept is not worth showing: the editor starts a new one.
    auto view = kept->view->isRunning() ? std::move (kept->view) : nullptr;
    processor.editorKeepsake.reset();
    return view;
}

KeptGameView::KeptGameView (std::unique_ptr<QuirloEditor::GameView> v, QuirloProcessor& p, int keepMs)
    : view (std::move (v))
    , processor (p)
{
    // Nothing of the closed editor may be called while the view waits here.
    view->onUnavailable = nullptr;
    view->onLost = nullptr;
    view->onShown = nullptr;
    startTimer (keepMs);
}

KeptGameView::~KeptGameView() = default;

void KeptGameView::timerCallback()
{
    // Deletes this timer, which a timer may do in its own callback.
    processor.editorKeepsake.reset();
}
