// The editor window on a real processor: its size rules, where every child lands, what the
// painting fixes, and the clickable title block.
#include <gtest/gtest.h>

#include "editor/EditorLayout.h"
#include "editor/QuirloEditor.h"
#include "helpers/MessageDispatch.h"
#include "plugin/QuirloProcessor.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace
{
using testing_messages::dispatchOneMessage;

// Looks at direct children only and keeps their order, which the tests use to pair captions with
// sliders by index. Derived types match as well.
template <typename ComponentType>
std::vector<ComponentType*> childrenOfType (juce::Component& parent)
{
    std::vector<ComponentType*> found;

    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<ComponentType*> (child))
            found.push_back (typed);

    return found;
}

// Sets the remembered width before the editor is constructed, as the editor takes its opening size
// from it.
struct EditorOnProcessor
{
    explicit EditorOnProcessor (int rememberedWidth)
    {
        processor.editorWidth = rememberedWidth;
        editor = std::make_unique<QuirloEditor> (processor);
    }

    QuirloProcessor processor;
    // Declared after the processor and so destroyed before it, because an editor refers to its
    // processor until its end.
    std::unique_ptr<QuirloEditor> editor;
};

juce::Rectangle<int> rect (int x, int y, int w, int h)
{
    return { x, y, w, h };
}
} // namespace

TEST (QuirloEditor, OpensAtTheRememberedWidthWithChildrenInTheirPlaces)
{
    // The game picture is 20 narrower than the window, has 16:10 proportions and is rounded to an
    // even height; 132 more go to the header, the footer and the margins. For 960 that is 940 * 10
    // / 16 = 587.5, so 588 + 132 = 720.
    const struct
    {
        int width, height;
    } sizes[] = { { 720, 570 }, { 960, 720 }, { 1000, 744 }, { 1024, 760 }, { 2400, 1620 } };

    for (const auto& size : sizes)
    {
        SCOPED_TRACE (size.width);
        EditorOnProcessor fixture (size.width);
        auto& editor = *fixture.editor;
        const auto w = size.width;
        const auto h = size.height;

        EXPECT_EQ (editor.getWidth(), w);
        EXPECT_EQ (editor.getHeight(), h);
        EXPECT_EQ (editorlayout::heightForWidth (w), h);
        // Opening the window must leave the remembered width as it was.
        EXPECT_EQ (fixture.processor.editorWidth.load(), w);

        const auto buttons = childrenOfType<juce::TextButton> (editor);
        ASSERT_EQ (buttons.size(), 1u);
        EXPECT_EQ (buttons[0]->getBounds(), rect (w - 134, 9, 120, 28));

        const auto links = childrenOfType<juce::HyperlinkButton> (editor);
        ASSERT_EQ (links.size(), 1u);
        EXPECT_EQ (links[0]->getBounds(), rect (w - 154, h - 44, 140, 22));

        // Sliders and captions in the knob table's order: musik, geraeusche, pegel.
        const auto sliders = childrenOfType<juce::Slider> (editor);
        auto captions = childrenOfType<juce::Label> (editor);
        ASSERT_EQ (sliders.size(), 3u);
        // Three captions belong to the knobs, and the fourth label is the problem line.
        ASSERT_EQ (captions.size(), 4u);

        // The line about a game view that cannot be shown waits, hidden, in the game's place.
        const auto problem = std::find_if (captions.begin(), captions.end(),
                                           [] (auto* label) { return label->getComponentID() == "gameViewProblem"; });
        ASSERT_NE (problem, captions.end());
        EXPECT_FALSE ((*problem)->isVisible());
        EXPECT_TRUE (rect (10, 56, w - 20, h - 132).contains ((*problem)->getBounds()));
        // With the problem line taken out, captions[i] belongs to sliders[i] again.
        captions.erase (problem);
        // The columns are 74 wide and stand edge to edge, the last one ending at w - 162, 8 before
        // the link.
        const int columnX[] = { w - 384, w - 310, w - 236 };

        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ (captions[i]->getBounds(), rect (columnX[i], h - 62, 74, 14));
            EXPECT_EQ (sliders[i]->getBounds(), rect (columnX[i], h - 48, 74, 44));
        }

        // The margins are 10 at each side, 56 above for the header and 76 below for the footer,
        // which makes up the 132.
        EXPECT_EQ (editorlayout::layOut (editor.getLocalBounds()).gameView, rect (10, 56, w - 20, h - 132));

        const auto paint = editorlayout::paintingFor (w, h);
        // The text starts at 16 and ends 4 before the first knob column: at width 960 it is 556
        // wide and ends at 572, with the knobs starting at 576.
        const auto hintWidth = (float) juce::jmax (w - 32 - 372, 120);
        // The panel reaches 3 beyond the game picture on each side. Its outline is drawn in by
        // another half, so that a line one pixel wide covers whole pixels.
        EXPECT_EQ (paint.panel, juce::Rectangle<float> (7.0f, 53.0f, (float) w - 14.0f, (float) h - 126.0f));
        EXPECT_EQ (paint.panelOutline, juce::Rectangle<float> (7.5f, 53.5f, (float) w - 15.0f, (float) h - 127.0f));
        EXPECT_EQ (paint.headerLine, juce::Rectangle<float> (0.0f, 46.0f, (float) w, 1.0f));
        EXPECT_EQ (paint.footerLine, juce::Rectangle<float> (0.0f, (float) h - 66.0f, (float) w, 1.0f));
        EXPECT_EQ (paint.firstHint, juce::Rectangle<float> (16.0f, (float) h - 52.0f, hintWidth, 20.0f));
        EXPECT_EQ (paint.secondHint, juce::Rectangle<float> (16.0f, (float) h - 31.0f, hintWidth, 18.0f));
    }
}

TEST (QuirloEditor, HintsEndBeforeTheKnobsAndNeverShrinkBelow120)
{
    EXPECT_EQ (editorlayout::paintingFor (960, 720).firstHint, juce::Rectangle<float> (16.0f, 668.0f, 556.0f, 20.0f));
    EXPECT_EQ (editorlayout::paintingFor (960, 720).secondHint, juce::Rectangle<float> (16.0f, 689.0f, 556.0f, 18.0f));
    EXPECT_FLOAT_EQ (editorlayout::paintingFor (720, 570).firstHint.getWidth(), 316.0f);
    // 300 - 32 - 372 would be negative, so the minimum of 120 applies.
    EXPECT_FLOAT_EQ (editorlayout::paintingFor (300, 200).firstHint.getWidth(), 120.0f);
    // Sizes below the limits (a host may ignore them) keep every rectangle non-negative.
    const auto tiny = editorlayout::paintingFor (0, 0);
    // The game picture is held at size 0 here and the panel still adds its 3 on each side, which
    // gives 6 by 6. Likewise the footer cannot rise above 0, and the first hint stays 14 below it.
    EXPECT_EQ (tiny.panel, juce::Rectangle<float> (7.0f, 53.0f, 6.0f, 6.0f));
    EXPECT_FLOAT_EQ (tiny.firstHint.getY(), 14.0f);
}

TEST (QuirloEditor, VersionLabelFollowsTheTaglineButNeverPastX307)
{
    // The label starts 67 to the right of the given width. At 240 it just reaches the limit of
    // 307, and at 500 it is held there.
    EXPECT_EQ (editorlayout::versionLabelFor (100.0f), juce::Rectangle<float> (167.0f, 28.5f, 60.0f, 14.0f));
    EXPECT_FLOAT_EQ (editorlayout::versionLabelFor (240.0f).getX(), 307.0f);
    EXPECT_FLOAT_EQ (editorlayout::versionLabelFor (500.0f).getX(), 307.0f);
}

TEST (QuirloEditor, EveryResizeIsRememberedByTheProcessor)
{
    EditorOnProcessor fixture (960);
    // The layout's own height for 1200 is 870, not 900. The processor keeps the width alone, so
    // the next editor comes back at 870.
    fixture.editor->setSize (1200, 900);
    EXPECT_EQ (fixture.processor.editorWidth.load(), 1200);

    // The next editor opens at that width with the 16:10 game picture.
    fixture.editor.reset();
    QuirloEditor next (fixture.processor);
    EXPECT_EQ (next.getWidth(), 1200);
    EXPECT_EQ (next.getHeight(), 132 + 738); // 1180 * 10 / 16 = 737.5, to the even 738
}

TEST (QuirloEditor, ResizingKeepsFourToThreeWithinTheLimits)
{
    EditorOnProcessor fixture (960);
    auto* constrainer = fixture.editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 4.0 / 3.0);
    // The two limits are the layout's own sizes for its smallest and largest width, the same ones
    // with which an editor opens at 720 and 2400.
    EXPECT_EQ (constrainer->getMinimumWidth(), 720);
    EXPECT_EQ (constrainer->getMinimumHeight(), 570);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2400);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1620);
    EXPECT_TRUE (fixture.editor->isResizable());
}

TEST (QuirloEditor, KnobsAreAttachedCaptionedAndExplained)
{
    EditorOnProcessor fixture (960);
    const auto sliders = childrenOfType<juce::Slider> (*fixture.editor);
    // This list also holds the hidden problem line. The loop reads the first three entries and so
    // relies on the knob captions coming before it.
    const auto captions = childrenOfType<juce::Label> (*fixture.editor);
    ASSERT_EQ (sliders.size(), 3u);

    const struct
    {
        const char* caption;
        const char* tooltip;
        double minimum, maximum;
    } knobs[] = {
        { "Musik", "Lautstärke der Musik", 0.0, 1.0 },
        { "Geräusche", "Schlucken, Applaus und Klirren", 0.0, 1.0 },
        { "Pegel", "Ausgangspegel des Plugins", -48.0, 6.0 },
    };

    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (knobs[i].caption);
        auto& slider = *sliders[i];
        // The captions and tooltips contain umlauts, and a juce::String built directly from a char
        // pointer expects ASCII, so the expected text is decoded as UTF-8.
        EXPECT_EQ (captions[i]->getText(), juce::String::fromUTF8 (knobs[i].caption));
        EXPECT_EQ (slider.getTooltip(), juce::String::fromUTF8 (knobs[i].tooltip));
        // The attachment gives the slider its parameter's range.
        EXPECT_DOUBLE_EQ (slider.getMinimum(), knobs[i].minimum);
        EXPECT_DOUBLE_EQ (slider.getMaximum(), knobs[i].maximum);
        EXPECT_FALSE (slider.isTextBoxEditable());

        // The value box is the theme's strip under the knob.
        const auto valueBoxes = childrenOfType<juce::Label> (slider);
        // JUCE shows a slider's value in a Label that is a child of the slider, so it can be found
        // like the editor's own children.
        ASSERT_EQ (valueBoxes.size(), 1u);
        EXPECT_EQ (valueBoxes[0]->getBounds(), rect (0, 28, 74, 16));
    }
}

TEST (QuirloEditor, TitleBlockOpensTheBlogOnlyAfterItHasBeenPainted)
{
    EditorOnProcessor fixture (960);
    auto& editor = *fixture.editor;

    // Both points lie inside the area that is accepted later, so they are refused just because
    // nothing has been painted yet.
    EXPECT_FALSE (editor.isBlogClick ({ 14.0f, 2.0f }));
    EXPECT_FALSE (editor.isBlogClick ({ 100.0f, 20.0f }));

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (image);
    // Painting into an image is enough to make the title block clickable, without a window on the
    // screen.
    editor.paint (g);

    // The area runs from 14 to 426 across and from 2 to 39 down. The left and top edges belong to
    // it, the right and bottom edges do not: 425.9 opens the page, 426.0 does not.
    const struct
    {
        float x, y;
        bool opens;
    } clicks[] = {
        { 14.0f, 2.0f, true },    { 425.9f, 38.9f, true }, { 426.0f, 20.0f, false },
        { 200.0f, 39.0f, false }, { 13.9f, 20.0f, false }, { 200.0f, 1.9f, false },
    };

    for (const auto& c : clicks)
        EXPECT_EQ (editor.isBlogClick ({ c.x, c.y }), c.opens) << c.x << ", " << c.y;
}

TEST (QuirloEditor, APageThatCannotBeLoadedStaysHiddenAndSaysWhy)
{
    // Writes down each error and then passes it on, so that the view reacts just as it does in the
    // editor.
    struct RecordingView : QuirloEditor::GameView
    {
        using QuirloEditor::GameView::GameView;

        bool pageLoadHadNetworkError (const juce::String& error) override
        {
            errors.add (error);
            return QuirloEditor::GameView::pageLoadHadNetworkError (error);
        }

        juce::StringArray errors;
    };

    using Options = juce::WebBrowserComponent::Options;
    // The provider has no resource for any path, so loading its root is bound to fail.
    RecordingView view (Options {}.withNativeIntegrationEnabled().withResourceProvider (
        [] (const juce::String&) -> std::optional<juce::WebBrowserComponent::Resource> { return std::nullopt; }));
    view.setSize (400, 300);

    juce::StringArray lines;
    // Set before the page is requested, so that no report can be missed.
    view.onUnavailable = [&lines] (const juce::String& line) { lines.add (line); };
    view.goToURL (juce::WebBrowserComponent::getResourceProviderRoot());

    // Failures are reported from the message loop. Whether a browser could start here at all
    // depends on the helper program beside this test, so only the page's failure is awaited.
    const auto pageFailed = [&view] { return view.errors.joinIntoString ("\n").contains ("no document"); };
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 20000;
    // An empty message queue leads to a short sleep instead of a busy loop, and the 20 second
    // limit turns a missing report into a failed test instead of a hanging one.
    while (!pageFailed() && juce::Time::getMillisecondCounter() < giveUpAt)
        if (!dispatchOneMessage())
            juce::Thread::sleep (10);

    EXPECT_TRUE (pageFailed()) << view.errors.joinIntoString ("\n");
    EXPECT_FALSE (view.isVisible());
    ASSERT_EQ (lines.size(), 1) << "said once, however many errors follow";
    EXPECT_TRUE (lines[0].startsWith ("Die Spielansicht konnte nicht gestartet werden: ")) << lines[0];

    // A browser finishes a failed load too, on its own error page: that must not show.
    view.pageFinishedLoading (juce::WebBrowserComponent::getResourceProviderRoot());
    EXPECT_FALSE (view.isVisible());
}

TEST (QuirloEditor, SaysWhyTheGameViewCouldNotStart)
{
    const struct
    {
        const char* error;
        const char* reason;
    } cases[] = {
        { "The web view's helper program is missing: /x/quirlo-webview", "quirlo-webview fehlt neben dem Plugin." },
        { "The web view's helper program did not start: /x/quirlo-webview", "quirlo-webview ließ sich nicht starten." },
        { "The resource provider has no document at /", "die Seite des Spiels ließ sich nicht laden." },
        { "Could not connect to 127.0.0.1", "die Seite des Spiels ließ sich nicht laden." },
    };

    // The reason is picked by what the error says about the helper program. The last two errors do
    // not mention the helper and share the general reason about the page.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.error);
        const auto line = QuirloEditor::GameView::describeFailure (c.error);
        EXPECT_TRUE (line.startsWith ("Die Spielansicht konnte nicht gestartet werden: ")) << line;
        EXPECT_TRUE (line.endsWith (juce::String::fromUTF8 (c.reason))) << line;
    }
}

TEST (QuirloEditor, ShowsWhyInThePlaceOfAGameViewThatCannotStart)
{
    EditorOnProcessor fixture (960);
    auto& editor = *fixture.editor;
    const auto views = childrenOfType<QuirloEditor::GameView> (editor);
    ASSERT_EQ (views.size(), 1u);

    // The callback is called directly, so the editor's reaction can be checked at once, without a
    // browser or the message loop.
    views[0]->pageLoadHadNetworkError ("The web view's helper program is missing: /x/quirlo-webview");

    auto* line = dynamic_cast<juce::Label*> (editor.findChildWithID ("gameViewProblem"));
    ASSERT_NE (line, nullptr);
    EXPECT_TRUE (line->isVisible());
    // Matching the full error against this shortened one shows that the path in it does not
    // influence the text.
    EXPECT_EQ (line->getText(), QuirloEditor::GameView::describeFailure ("helper program is missing"));
    EXPECT_FALSE (views[0]->isVisible());
}

TEST (QuirloEditor, ALostGameViewIsReplacedWithALineUntilTheNewPageShowsAndGivenUpAfterThreeTries)
{
    EditorOnProcessor fixture (960);
    auto& editor = *fixture.editor;
    auto* line = dynamic_cast<juce::Label*> (editor.findChildWithID ("gameViewProblem"));
    ASSERT_NE (line, nullptr);

    const auto crashLine = juce::String::fromUTF8 ("Die Spielansicht ist abgestürzt und wird neu gestartet …");
    // Loses the current view as if its helper had ended, waits for the replacement and returns the
    // views the editor has then.
    const auto loseTheView = [&editor, line, &crashLine]
    {
        const auto before = childrenOfType<QuirloEditor::GameView> (editor);
        EXPECT_EQ (before.size(), 1u);
        // The line may still hold the crash text from the round before, and the wait below would
        // then end before anything had happened.
        line->setText ({}, juce::dontSendNotification);
        // An ended helper, unlike a page that failed to load, makes the editor try again with a
        // new view.
        before[0]->pageLoadHadNetworkError ("The web view's helper program has ended: /x/quirlo-webview");

        // Replaced from the message loop, not inside the view's own callback. The new view may
        // take the old one's address, so the line tells when it has come; no further message is
        // handed out, so that the new view's own helper (which cannot start here) plays no part.
        EXPECT_NE (line->getText(), crashLine);
        const auto giveUpAt = juce::Time::getMillisecondCounter() + 20000;
        while (line->getText() != crashLine && juce::Time::getMillisecondCounter() < giveUpAt)
            if (!dispatchOneMessage())
                juce::Thread::sleep (10);

        // The children are collected again because the pointers in before may refer to a view that
        // has been deleted.
        return childrenOfType<QuirloEditor::GameView> (editor);
    };

    // Each round ends with a page that has loaded, yet the fourth loss is still final: these
    // successes do not bring back any tries.
    for (int attempt = 1; attempt <= 3; ++attempt)
    {
        SCOPED_TRACE (attempt);
        const auto views = loseTheView();
        ASSERT_EQ (views.size(), 1u);
        EXPECT_EQ (views[0]->getBounds(), editorlayout::layOut (editor.getLocalBounds()).gameView);
        EXPECT_TRUE (line->isVisible());
        EXPECT_EQ (line->getText(), crashLine);

        // The new page has loaded: the game shows and the line goes.
        views[0]->pageFinishedLoading (juce::WebBrowserComponent::getResourceProviderRoot());
        EXPECT_TRUE (views[0]->isVisible());
        EXPECT_FALSE (line->isVisible());
    }

    // A fourth loss: no more tries, and the editor says why.
    auto* last = childrenOfType<QuirloEditor::GameView> (editor)[0];
    last->pageLoadHadNetworkError ("The web view's helper program has ended: /x/quirlo-webview");
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 20000;
    // The text about repeated failure is the sign that the editor has given up. Until it appears
    // the line may still be empty or show something older.
    while (!line->getText().contains ("immer wieder") && juce::Time::getMillisecondCounter() < giveUpAt)
        if (!dispatchOneMessage())
            juce::Thread::sleep (10);

    EXPECT_TRUE (line->isVisible());
    EXPECT_EQ (line->getText(), QuirloEditor::GameView::describeFailure ("helper program keeps ending"));
    // No replacement is made this time, so the last view stays and is merely hidden.
    EXPECT_FALSE (last->isVisible());
}

namespace
{
// The keep time for the length of a test.
struct KeepTime
{
    // The value 1 lets setenv replace a value that is already there, so a second KeepTime can
    // overrule the first within one test.
    explicit KeepTime (const char* seconds) { ::setenv ("QUIRLO_KEEP_GAME_VIEW_SECONDS", seconds, 1); }
    // The variable is removed and not put back to an earlier value, so the setting does not reach
    // the tests that follow.
    ~KeepTime() { ::unsetenv ("QUIRLO_KEEP_GAME_VIEW_SECONDS"); }
};

// Gives null unless there is exactly one view, so callers check the count and the pointer
// together.
QuirloEditor::GameView* onlyGameView (QuirloEditor& editor)
{
    const auto views = childrenOfType<QuirloEditor::GameView> (editor);
    return views.size() == 1 ? views[0] : nullptr;
}

// An editor whose page has loaded, as the helper would report it.
std::unique_ptr<QuirloEditor> editorWithRunningPage (QuirloProcessor& processor)
{
    auto editor = std::make_unique<QuirloEditor> (processor);

    // Reporting the page as finished by hand makes the view count as running, so that no browser
    // is needed.
    if (auto* view = onlyGameView (*editor))
        view->pageFinishedLoading (juce::WebBrowserComponent::getResourceProviderRoot());

    return editor;
}
} // namespace

TEST (QuirloEditor, AClosedEditorsRunningPageIsTakenUpByTheNextUntilTheKeepTimeOrTheProcessorEnds)
{
    // Kept short because the test later waits for the page to end by itself.
    const KeepTime keepTime ("0.2");
    auto processor = std::make_unique<QuirloProcessor>();
    EXPECT_EQ (processor->editorKeepsake, nullptr) << "nothing runs before an editor opened";

    auto editor = editorWithRunningPage (*processor);
    // A SafePointer turns null when its component is deleted. That shows whether the page outlives
    // its editor, which a plain pointer could not tell.
    const juce::Component::SafePointer<QuirloEditor::GameView> page { onlyGameView (*editor) };
    ASSERT_NE (page, nullptr);
    editor.reset();
    ASSERT_NE (page, nullptr) << "closed, the page waits for the next editor";
    EXPECT_FALSE (page->isShowing());

    // Reopened: the same page, shown at once, with nothing loaded again.
    editor = std::make_unique<QuirloEditor> (*processor);
    // The pointer has not turned null in between, so an equal address means the same page and not
    // a new one in the same place.
    EXPECT_EQ (onlyGameView (*editor), page.getComponent());
    EXPECT_TRUE (page->isVisible());
    EXPECT_EQ (page->getBounds(), editorlayout::layOut (editor->getLocalBounds()).gameView);
    // The page belongs to the open editor again, so the processor must no longer hold it.
    EXPECT_EQ (processor->editorKeepsake, nullptr);

    // Closed again and left: the page ends when the keep time is up.
    editor.reset();
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 20000;
    while (page != nullptr && juce::Time::getMillisecondCounter() < giveUpAt)
        if (!dispatchOneMessage())
            juce::Thread::sleep (10);
    EXPECT_EQ (page, nullptr) << "the keep time is up";
    EXPECT_EQ (processor->editorKeepsake, nullptr);

    // Kept, then the processor goes: so does the page, whose listeners call it.
    editor = editorWithRunningPage (*processor);
    const juce::Component::SafePointer<QuirloEditor::GameView> lastPage { onlyGameView (*editor) };
    editor.reset();
    ASSERT_NE (lastPage, nullptr);
    // The keep time is not waited for here: destroying the processor has to delete the page at
    // once.
    processor.reset();
    EXPECT_EQ (lastPage, nullptr);
}

TEST (QuirloEditor, OnlyAPageThatStillRunsIsKept)
{
    // Long enough that the keep time cannot run out during the test. A page that goes missing here
    // has been refused or dropped for another reason.
    const KeepTime keepTime ("60");
    QuirloProcessor processor;

    // Closed before its page had loaded.
    std::make_unique<QuirloEditor> (processor).reset();
    EXPECT_EQ (processor.editorKeepsake, nullptr);

    // Lost while it was kept: the next editor starts a page of its own.
    auto editor = editorWithRunningPage (processor);
    const juce::Component::SafePointer<QuirloEditor::GameView> page { onlyGameView (*editor) };
    editor.reset();
    ASSERT_NE (page, nullptr);
    // The kept page has no editor at this moment, so its failure has to be noticed without one.
    page->pageLoadHadNetworkError ("The web view's helper program has ended: /x/quirlo-webview");
    editor = std::make_unique<QuirloEditor> (processor);
    auto* view = onlyGameView (*editor);
    ASSERT_NE (view, nullptr);
    // The editor that found the lost page starts a view which has not finished loading, and the
    // old page is gone by then.
    EXPECT_FALSE (view->isRunning()) << "a new page, still loading";
    EXPECT_FALSE (view->isVisible());
    EXPECT_EQ (page, nullptr);

    // Nothing is kept with no keep time.
    const KeepTime none ("0");
    // The page has to be running before the editor closes. Otherwise it would be dropped for that
    // reason, and the keep time of 0 would prove nothing.
    view->pageFinishedLoading (juce::WebBrowserComponent::getResourceProviderRoot());
    editor.reset();
    EXPECT_EQ (processor.editorKeepsake, nullptr);
}
