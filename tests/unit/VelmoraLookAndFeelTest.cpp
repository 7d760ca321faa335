// The theme's rules: fonts by control, the knob's layout and drawing, and the embedded typefaces
// that stand in for the design's families on machines that do not have them.
#include <gtest/gtest.h>

#include "editor/VelmoraLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// Checks the typeface that the font resolves to as well as the font's own settings, so a silent
// fallback to another family fails here. Every theme font must be upright and have no extra
// kerning.
void expectThemeFont (const juce::Font& font, float height, bool bold)
{
    EXPECT_EQ (font.getTypefacePtr()->getName(), "Lato");
    EXPECT_EQ (font.getTypefacePtr()->getStyle(), bold ? "Bold" : "Regular");
    EXPECT_FLOAT_EQ (font.getHeight(), height);
    EXPECT_EQ (font.isBold(), bold);
    EXPECT_FALSE (font.isItalic());
    EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.0f);
}
} // namespace

// Heights under 11.5 are raised to it, so 8 becomes 11.5, while 11.5 and above come back
// unchanged.
TEST (VelmoraFonts, FontRawNeverGoesBelowTheMinimumHeight)
{
    const struct
    {
        float asked, expected;
        int flags;
    } cases[] = { { 8.0f, 11.5f, juce::Font::plain },
                  { 11.5f, 11.5f, juce::Font::bold },
                  { 12.5f, 12.5f, juce::Font::plain },
                  { 20.0f, 20.0f, juce::Font::bold } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.asked);
        // The flags are either plain or bold in these rows, so comparing with bold gives the
        // expected weight.
        expectThemeFont (velmora::fontRaw (c.asked, c.flags), c.expected, c.flags == juce::Font::bold);
    }
}

TEST (VelmoraFonts, DesignFamiliesComeFromEmbeddedTypefaces)
{
    const struct
    {
        // The family or style being replaced, used only to label a failure.
        const char* stands;
        juce::Font font;
        const char* embeddedFamily;
        const char* embeddedStyle;
    } cases[] = {
        { "Avenir Next", velmora::fontRaw (14.0f, juce::Font::plain), "Lato", "Regular" },
        { "Avenir Next bold", velmora::fontRaw (14.0f, juce::Font::bold), "Lato", "Bold" },
        { "Snell Roundhand", velmora::scriptFont (14.0f), "Dancing Script", "Regular" },
        { "Courier New", velmora::monoFont (14.0f, juce::Font::plain), "Liberation Mono", "Regular" },
        { "Courier New bold", velmora::monoFont (14.0f, juce::Font::bold), "Liberation Mono", "Bold" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stands);
        const auto typeface = c.font.getTypefacePtr();
        // Stops the test here, because the next lines dereference the pointer.
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), c.embeddedFamily);
        EXPECT_EQ (typeface->getStyle(), c.embeddedStyle);
        EXPECT_FLOAT_EQ (c.font.getHeight(), 14.0f);
        // A family that did not resolve would lay text out with no glyphs at all.
        EXPECT_GT (c.font.getStringWidthFloat ("Schwung"), 20.0f);
    }
}

TEST (VelmoraFonts, LeaveTheProcesssFontsAndLookAndFeelAsTheyWere)
{
    // Another plug-in in the same host, or the framework's own windows, asking for fonts by name.
    const auto resolved = []
    {
        // Records the names of the typefaces found, not the names asked for. What they are depends
        // on the machine, so the test compares two runs of this lambda instead of fixed names.
        juce::StringArray names;
        for (const auto& family : { juce::Font::getDefaultSansSerifFontName(), juce::String ("Avenir Next") })
            names.add (juce::Font (juce::FontOptions (family, 14.0f, juce::Font::plain)).getTypefacePtr()->getName());
        return names;
    };

    // Kept as a reference, so that the later check compares the identity of the object and not its
    // contents.
    auto& defaultBefore = juce::LookAndFeel::getDefaultLookAndFeel();
    // Must run before any theme code, or the baseline would already contain what the theme might
    // have changed.
    const auto namesBefore = resolved();

    // Building the theme and asking for its fonts are the steps that could register a family or
    // replace the default look and feel. The returned fonts are not needed.
    VelmoraLookAndFeel laf;
    velmora::fontRaw (12.0f, juce::Font::bold);
    velmora::scriptFont (12.0f);

    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &defaultBefore);
    // Looked up afresh, not answered from what the cache kept from before.
    juce::Typeface::clearTypefaceCache();
    EXPECT_EQ (resolved(), namesBefore);
}

TEST (VelmoraFonts, CourierStandInKeepsCourierMetrics)
{
    const auto mono = velmora::monoFont (20.0f, juce::Font::bold);
    // The narrowest and widest letters must advance equally. The next line does the same for
    // digits and dots; both sides have six characters, so equal totals mean equal advances.
    EXPECT_FLOAT_EQ (mono.getStringWidthFloat ("iiiiii"), mono.getStringWidthFloat ("WWWWWW"));
    EXPECT_FLOAT_EQ (mono.getStringWidthFloat ("v1.0.0"), mono.getStringWidthFloat ("MMMMMM"));
}

TEST (VelmoraLookAndFeel, FontsByControl)
{
    VelmoraLookAndFeel laf;

    juce::TextButton button;
    // The button's height picks the size: up to 21 pixels gives 11.5 and from 22 gives 13. Both
    // are bold.
    expectThemeFont (laf.getTextButtonFont (button, 21), 11.5f, true);
    expectThemeFont (laf.getTextButtonFont (button, 22), 13.0f, true);

    juce::ComboBox box;
    expectThemeFont (laf.getComboBoxFont (box), 12.5f, true);
    expectThemeFont (laf.getPopupMenuFont(), 14.0f, false);

    juce::Label comboText;
    // The size must be set first, since the label's place is worked out from the box. For 150 by
    // 24 the label starts at 6, leaves 20 pixels free at the right (150 - 6 - 124) and one pixel
    // above and below.
    box.setSize (150, 24);
    laf.positionComboBoxText (box, comboText);
    EXPECT_EQ (comboText.getBounds(), juce::Rectangle<int> (6, 1, 124, 22));
    // Placing the text also sets the label's font to the bold combo box font, unlike the plain
    // weight that getLabelFont gives.
    expectThemeFont (comboText.getFont(), 12.5f, true);
}

// A slider under 90 pixels high gives its label 12, one of 90 or more gives 12.5, and so does a
// parent that is no slider. The label's own font has no say.
TEST (VelmoraLookAndFeel, LabelFontDependsOnlyOnTheParent)
{
    VelmoraLookAndFeel laf;

    const struct
    {
        int sliderHeight; // 0: the label's parent is a plain component
        float expected;
    } cases[] = { { 89, 12.0f }, { 90, 12.5f }, { 0, 12.5f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sliderHeight);
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        juce::Component plain;
        juce::Label label;
        label.setFont (juce::Font (30.0f, juce::Font::bold)); // ignored: the theme decides

        // The cast gives both branches the common type Component, so that the reference binds to
        // the chosen object and not to a copy.
        auto& parent = c.sliderHeight > 0 ? static_cast<juce::Component&> (slider) : plain;
        // The plain parent is 40 high, which would give 12 if height alone decided. Getting 12.5
        // shows that the kind of parent counts too.
        parent.setSize (74, c.sliderHeight > 0 ? c.sliderHeight : 40);
        parent.addAndMakeVisible (label);

        expectThemeFont (laf.getLabelFont (label), c.expected, false);
    }
}

// The strip is 16 pixels high below a slider height of 90 and 20 from there on, and the knob gets
// the rest: 44 leaves 28, 89 leaves 73, 90 leaves 70. When the slider is lower than the strip, as
// with 10, the strip takes everything and the knob's height is 0, never negative.
TEST (VelmoraLookAndFeel, RotarySlidersPutTheValueInAStripAtTheBottom)
{
    VelmoraLookAndFeel laf;

    const struct
    {
        int width, height;
        juce::Rectangle<int> knob, textBox;
    } cases[] = {
        { 74, 44, { 0, 0, 74, 28 }, { 0, 28, 74, 16 } }, // the editor's knobs
        { 60, 10, { 0, 0, 60, 0 }, { 0, 0, 60, 10 } },
        { 60, 89, { 0, 0, 60, 73 }, { 0, 73, 60, 16 } },
        { 60, 90, { 0, 0, 60, 70 }, { 0, 70, 60, 20 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        // Text-box settings that the rotary layout must ignore.
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxLeft);
        slider.setTextBoxStyle (juce::Slider::TextBoxLeft, true, 40, 30);
        slider.setSize (c.width, c.height);

        const auto layout = laf.getSliderLayout (slider);
        EXPECT_EQ (layout.sliderBounds, c.knob);
        EXPECT_EQ (layout.textBoxBounds, c.textBox);
    }

    juce::Slider linear (juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft);
    linear.setSize (200, 90);
    // The qualified call skips the theme's override and gives the base class layout, which linear
    // sliders must keep.
    EXPECT_EQ (laf.getSliderLayout (linear).textBoxBounds,
               laf.juce::LookAndFeel_V4::getSliderLayout (linear).textBoxBounds);
}

// A range that is symmetric about zero grows its arc from the middle, and other ranges grow theirs
// from the start. The arc's ends are reported in rising order, so left of the middle the value is
// "from" and the middle is "to".
TEST (VelmoraLookAndFeel, ValueArcStartsAtTheReferenceAndIgnoresTinyMoves)
{
    // The sweep is 1.6 pi with its middle at 2 pi, straight up. Position 0.25 therefore lies at
    // 1.2 pi + 0.4 pi = 1.6 pi.
    const auto start = 1.2f * pi;
    const auto end = 2.8f * pi;

    const struct
    {
        const char* name;
        float pos;
        double minimum, maximum;
        // Visibility is separate from the angles: a hidden arc, whether disabled or too short,
        // still reports its from and to. The limit lies between the two tiny rows, about 0.005 and
        // 0.015 radians.
        bool enabled, visible;
        float from, to;
    } cases[] = {
        { "bipolar at its middle", 0.5f, -1.0, 1.0, true, false, 2.0f * pi, 2.0f * pi },
        { "bipolar at a quarter", 0.25f, -1.0, 1.0, true, true, 1.6f * pi, 2.0f * pi },
        { "bipolar at three quarters", 0.75f, -1.0, 1.0, true, true, 2.0f * pi, 2.4f * pi },
        { "unipolar at the start", 0.0f, 0.0, 1.0, true, false, start, start },
        { "unipolar just past the start", 0.001f, 0.0, 1.0, true, false, start, start + 0.001f * 1.6f * pi },
        { "unipolar past the threshold", 0.003f, 0.0, 1.0, true, true, start, start + 0.003f * 1.6f * pi },
        { "asymmetric range starts at the start", 0.5f, -48.0, 6.0, true, true, start, 2.0f * pi },
        { "disabled", 0.5f, 0.0, 1.0, false, false, start, 2.0f * pi },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto arc = velmora::valueArcFor (c.pos, start, end, c.minimum, c.maximum, c.enabled);
        EXPECT_EQ (arc.visible, c.visible);
        EXPECT_NEAR (arc.from, c.from, 1.0e-5f);
        EXPECT_NEAR (arc.to, c.to, 1.0e-5f);
    }
}

// The radius is half the shorter side less 2, held at 0 or above: 28 gives 12, 52 gives 24, and 2
// gives 0 instead of -1. From 24 on, stroke and pointer are thicker and the body is 9 smaller than
// the radius instead of 6.
TEST (VelmoraLookAndFeel, KnobProportionsSwitchAtRadius24)
{
    const struct
    {
        float width, height;
        float radius, stroke, body, pointer;
    } cases[] = {
        { 74.0f, 28.0f, 12.0f, 3.5f, 6.0f, 2.2f },  // the editor's knob area
        { 60.0f, 52.0f, 24.0f, 5.0f, 15.0f, 3.0f }, // a 48-pixel drawing box
        { 51.0f, 60.0f, 23.5f, 3.5f, 17.5f, 2.2f },
        { 2.0f, 2.0f, 0.0f, 3.5f, -6.0f, 2.2f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        const auto k = velmora::knobGeometryFor (c.width, c.height);
        EXPECT_FLOAT_EQ (k.radius, c.radius);
        EXPECT_FLOAT_EQ (k.stroke, c.stroke);
        // The stroke is centred on its path, so the path lies half a stroke inside the radius: 12
        // - 1.75 = 10.25.
        EXPECT_FLOAT_EQ (k.arcRadius, c.radius - c.stroke / 2.0f);
        // The body radius is not held at zero: the 2 by 2 area gives 0 - 6 = -6, so code that
        // draws with it has to expect negative values.
        EXPECT_FLOAT_EQ (k.bodyRadius, c.body);
        EXPECT_FLOAT_EQ (k.pointerWidth, c.pointer);
    }
}

TEST (VelmoraLookAndFeel, DisabledKnobDrawsNoValueArc)
{
    VelmoraLookAndFeel laf;

    // Draws a knob at full value into a cleared image and returns one pixel. At position 1 the
    // value arc runs over the whole sweep, so it covers the top whenever it is drawn. The 3.5
    // stroke spans y from 2 to 5.5 there, and row 4 lies fully inside it.
    const auto pixelOnArcTop = [&laf] (bool enabled)
    {
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setRange (0.0, 1.0);
        slider.setValue (1.0);
        slider.setEnabled (enabled);
        slider.setSize (74, 28);

        juce::Image image (juce::Image::ARGB, 74, 28, true);
        juce::Graphics g (image);
        const auto params = slider.getRotaryParameters();
        laf.drawRotarySlider (g, 0, 0, 74, 28, 1.0f, params.startAngleRadians, params.endAngleRadians, slider);
        // Twelve o'clock on the arc: centre (37, 14), arc radius 10.25.
        return image.getPixelAt (37, 4);
    };

    const auto lit = pixelOnArcTop (true);
    const auto track = pixelOnArcTop (false);
    // The bounds are loose so that small colour changes pass: the value arc is bright and far more
    // red than blue, while the bare track is dark and leans to blue.
    EXPECT_GT (lit.getRed(), 200) << lit.toDisplayString (true);
    EXPECT_GT (lit.getRed(), lit.getBlue() + 100);
    EXPECT_LT (track.getRed(), 60) << track.toDisplayString (true);
    EXPECT_GT (track.getBlue(), track.getRed());
}

// Without a target there is no parent. With one, the search climbs from control through panel to
// the outermost component, window. A parent set in the options wins over the target.
TEST (VelmoraLookAndFeel, MenusOpenInsideTheWindowOfTheirTarget)
{
    VelmoraLookAndFeel laf;
    juce::Component window, panel, control, explicitParent;
    window.addAndMakeVisible (panel);
    panel.addAndMakeVisible (control);

    EXPECT_EQ (laf.getParentComponentForMenuOptions (juce::PopupMenu::Options()), nullptr);
    EXPECT_EQ (laf.getParentComponentForMenuOptions (juce::PopupMenu::Options().withTargetComponent (&control)),
               &window);
    EXPECT_EQ (laf.getParentComponentForMenuOptions (
                   juce::PopupMenu::Options().withTargetComponent (&control).withParentComponent (&explicitParent)),
               &explicitParent);
}
