#include "QuirloEditor.h"

#include "EditorLayout.h"
#include "KeptGameView.h"

#include <BinaryData.h>

#ifndef QUIRLO_WEBSITE_ADDRESS
#error "QUIRLO_WEBSITE_ADDRESS (the maker's web address without scheme) is a build setting"
#endif
#ifndef QUIRLO_BLOG_PATH
#error "QUIRLO_BLOG_PATH (the blog's path on the maker's web site) is a build setting"
#endif

namespace
{
const juce::String websiteAddress { QUIRLO_WEBSITE_ADDRESS };

// A browser that is lost again and again is given up rather than restarted for ever.
constexpr int maximumGameViewRestarts = 3;

juce::URL websiteUrl()
{
    return juce::URL ("https://" + websiteAddress);
}

juce::URL blogUrl()
{
    return juce::URL ("https://" + websiteAddress + QUIRLO_BLOG_PATH);
}

// JUCE 7 reads SVG only from a parsed document; text that does not parse gives no badge.
std::unique_ptr<juce::Drawable> makeBadge()
{
    const auto svg =
        juce::parseXML (juce::String::fromUTF8 (BinaryData::velmorabadge_svg, BinaryData::velmorabadge_svgSize));
    return svg != nullptr ? juce::Drawable::createFromSVG (*svg) : nullptr;
}

// Width of a text set on one line, the way the label after it has to be placed.
float lineWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}
} // namespace

QuirloEditor::QuirloEditor (QuirloProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processorRef (p)
    , websiteLink (websiteAddress, websiteUrl())
{
    // Read before anything resizes the editor: setting the size limits already lays it out at the
    // minimum size, and every layout overwrites the remembered width.
    const auto rememberedWidth = processorRef.editorWidth.load();

    setLookAndFeel (&lookAndFeel);

    badge = makeBadge();

    restartButton.setTooltip (juce::String::fromUTF8 ("Guthaben und Würfe auf null, alle Gäste wieder auf die Beine"));
    restartButton.onClick = [this]
    {
        if (gameView != nullptr)
            gameView->evaluateJavascript ("window.quirloRestart && window.quirloRestart();");
    };
    addAndMakeVisible (restartButton);

    websiteLink.setFont (velmora::fontRaw (12.5f, juce::Font::bold), false, juce::Justification::centredRight);
    websiteLink.setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xff8fd0ff));
    websiteLink.setTooltip ("Velmora Soft im Netz");
    addAndMakeVisible (websiteLink);

    setUpKnob (musikKnob, "musik", "Musik", juce::String::fromUTF8 ("Lautstärke der Musik"));
    setUpKnob (geraeuscheKnob, "geraeusche", juce::String::fromUTF8 ("Geräusche"), "Schlucken, Applaus und Klirren");
    setUpKnob (pegelKnob, "pegel", "Pegel", "Ausgangspegel des Plugins");

    gameViewProblem.setComponentID ("gameViewProblem");
    gameViewProblem.setJustificationType (juce::Justification::centred);
    gameViewProblem.setColour (juce::Label::textColourId, juce::Colour (0xffffcf3f));
    addChildComponent (gameViewProblem);
    startGameView();

    setResizable (true, true);
    setResizeLimits (QuirloProcessor::minimumEditorWidth, 570, QuirloProcessor::maximumEditorWidth, 1620);
    getConstrainer()->setFixedAspectRatio (4.0 / 3.0);

    // The first size gives the game view a 16:10 picture at the remembered width; it is set
    // directly, since the 4:3 constrainer would change the height.
    const auto width =
        juce::jlimit (QuirloProcessor::minimumEditorWidth, QuirloProcessor::maximumEditorWidth, rememberedWidth);
    setSize (width, editorlayout::heightForWidth (width));
}

QuirloEditor::~QuirloEditor()
{
    // The page asks for music while it runs; nobody would be left to switch it off.
    processorRef.setMusic (false, 0.0f);
    // The page waits, hidden, for the next editor, or ends with every event listener before the
    // rest of the editor.
    if (gameView != nullptr)
        removeChildComponent (gameView.get());

    KeptGameView::keep (std::move (gameView), processorRef);
    setLookAndFeel (nullptr);
}

void QuirloEditor::startGameView()
{
    if (auto kept = KeptGameView::takeFrom (processorRef))
    {
        adoptGameView (std::move (kept));
        gameView->setVisible (true);
        return;
    }

    startNewGameView();
}

void QuirloEditor::startNewGameView()
{
    adoptGameView (std::make_unique<GameView> (browserOptions()));
    gameView->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
}

void QuirloEditor::adoptGameView (std::unique_ptr<GameView> view)
{
    gameView = std::move (view);
    gameView->onUnavailable = [this] (const juce::String& line) { showGameViewLine (line); };
    gameView->onLost = [this]
    {
        // The view is in the middle of its own callback; it is replaced from the message loop.
        juce::MessageManager::callAsync (
            [editor = juce::Component::SafePointer<QuirloEditor> (this)]
            {
                if (editor != nullptr)
                    editor->replaceLostGameView();
            });
    };
    gameView->onShown = [this] { gameViewProblem.setVisible (false); };
    addChildComponent (*gameView);

    if (!getLocalBounds().isEmpty())
        gameView->setBounds (editorlayout::layOut (getLocalBounds()).gameView);
}

void QuirloEditor::replaceLostGameView()
{
    if (++gameViewRestarts > maximumGameViewRestarts)
    {
        showGameViewLine (GameView::describeFailure ("The web view's helper program keeps ending"));
        return;
    }

    showGameViewLine (juce::String::fromUTF8 ("Die Spielansicht ist abgestürzt und wird neu gestartet …"));
    gameView.reset();
    startNewGameView();
}

void QuirloEditor::showGameViewLine (const juce::String& line)
{
    gameViewProblem.setText (line, juce::dontSendNotification);
    // The title carries the line to screen readers.
    gameViewProblem.setTitle (line);
    gameViewProblem.setVisible (true);
}

void QuirloEditor::setUpKnob (Knob& knob, const juce::String& parameterID, const juce::String& caption,
                              const juce::String& tooltip)
{
    auto& slider = knob.slider;
    // The look-and-feel sizes the value box of rotary sliders itself.
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, true, slider.getTextBoxWidth(), slider.getTextBoxHeight());
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00000000));
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffcfe3ff));
    slider.setTooltip (tooltip);
    slider.setPopupDisplayEnabled (false, false, nullptr);

    if (processorRef.parameters.getParameter (parameterID) != nullptr)
        knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            processorRef.parameters, parameterID, slider);

    knob.label.setText (caption, juce::dontSendNotification);
    knob.label.setJustificationType (juce::Justification::centred);
    knob.label.setColour (juce::Label::textColourId, juce::Colour (0xff8fd0ff));

    addAndMakeVisible (slider);
    addAndMakeVisible (knob.label);
}

//==============================================================================
void QuirloEditor::visibilityChanged()
{
    // Hidden by the host inside a window that stays up: the view hears nothing of it by itself.
    if (gameView != nullptr)
        gameView->tellPageWhetherShown();
}

void QuirloEditor::resized()
{
    processorRef.editorWidth.store (getWidth());

    const auto layout = editorlayout::layOut (getLocalBounds());
    restartButton.setBounds (layout.restartButton);

    // X refuses a native window without width or height (BadValue, and the host goes down with
    // it): while a host lays the editor out too small for a picture, the view keeps its last size.
    if (gameView != nullptr && !layout.gameView.isEmpty())
        gameView->setBounds (layout.gameView);
    // Near the top of the game's place, clear of the panel's middle.
    gameViewProblem.setBounds (layout.gameView.withHeight (48).reduced (12, 8));
    websiteLink.setBounds (layout.websiteLink);

    const std::pair<Knob*, const editorlayout::KnobColumn*> columns[] { { &musikKnob, &layout.musik },
                                                                        { &geraeuscheKnob, &layout.geraeusche },
                                                                        { &pegelKnob, &layout.pegel } };
    for (auto [knob, column] : columns)
    {
        knob->label.setBounds (column->caption);
        knob->slider.setBounds (column->slider);
    }
}

bool QuirloEditor::isBlogClick (juce::Point<float> position) const noexcept
{
    return blogArea.contains (position);
}

void QuirloEditor::mouseUp (const juce::MouseEvent& e)
{
    if (isBlogClick (e.position))
        blogUrl().launchInDefaultBrowser();
}

//==============================================================================
void QuirloEditor::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto geometry = editorlayout::paintingFor (getWidth(), getHeight());

    juce::ColourGradient background (juce::Colour (0xff12386e), w * 0.5f, 0.0f, juce::Colour (0xff061430), w * 0.5f,
                                     0.8f * h, true);
    background.addColour (0.55, juce::Colour (0xff0a2147));
    g.setGradientFill (background);
    g.fillAll();

    juce::ColourGradient strip (juce::Colour (0xffffcf3f), 0.0f, 0.0f, juce::Colour (0xff2aa7ff), w, 0.0f, false);
    strip.addColour (0.5, juce::Colour (0xffff7a2a));
    g.setGradientFill (strip);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, 3.0f));

    if (badge != nullptr)
        badge->drawWithin (g, { 14.0f, 7.0f, 32.0f, 32.0f }, juce::RectanglePlacement::centred, 1.0f);

    juce::AttributedString title;
    title.append ("Velmora ", velmora::fontRaw (20.0f, juce::Font::bold), juce::Colour (0xffffffff));
    title.append ("Soft", velmora::fontRaw (20.0f, juce::Font::bold), juce::Colour (0xff2aa7ff));
    title.append ("   Quirlo Professional", velmora::fontRaw (14.0f, juce::Font::bold), juce::Colour (0xff8fd0ff));
    title.setJustification (juce::Justification::centredLeft);
    title.setWordWrap (juce::AttributedString::none);
    title.draw (g, { 56.0f, 2.0f, 380.0f, 26.0f });

    blogArea = editorlayout::titleBlock();

    const juce::String tagline ("Schwung. Schmackes. Schmalz.");
    const auto taglineFont = velmora::scriptFont (13.5f);
    g.setFont (taglineFont);
    g.setColour (juce::Colour (0xb2ffcf3f));
    g.drawText (tagline, juce::Rectangle<float> (57.0f, 27.0f, 240.0f, 16.0f), juce::Justification::centredLeft, false);

    g.setFont (velmora::monoFont (11.0f, juce::Font::bold));
    g.setColour (juce::Colour (0xffb4bcc8));
    g.drawText ("v" JucePlugin_VersionString, editorlayout::versionLabelFor (lineWidth (taglineFont, tagline)),
                juce::Justification::centredLeft, false);

    g.setColour (juce::Colour (0xff1d3b66));
    g.fillRect (geometry.headerLine);

    g.setColour (juce::Colour (0x99061430));
    g.fillRoundedRectangle (geometry.panel, 8.0f);
    g.setColour (juce::Colour (0xff2f5f9e));
    g.drawRoundedRectangle (geometry.panelOutline, 8.0f, 1.0f);

    g.setColour (juce::Colour (0xff2aa7ff));
    g.fillRoundedRectangle ({ 19.0f, 52.0f, 26.0f, 2.5f }, 1.25f);

    g.setColour (juce::Colour (0xff1d3b66));
    g.fillRect (geometry.footerLine);

    g.setFont (velmora::fontRaw (13.0f, juce::Font::bold));
    g.setColour (juce::Colour (0xffcfe3ff));
    g.drawText (juce::String::fromUTF8 ("Maus zügig nach rechts ziehen - das Glas muss im Mund landen."),
                geometry.firstHint, juce::Justification::centredLeft, true);

    g.setFont (velmora::fontRaw (12.0f, juce::Font::plain));
    g.setColour (juce::Colour (0xffa9bbd6));
    g.drawText (
        juce::String::fromUTF8 ("Musik und Geräusche kommen aus dem Ausgang des Plugins, also über die Spur der DAW."),
        geometry.secondHint, juce::Justification::centredLeft, true);
}
