/*
 * Sets the fonts and colours of the editor's controls and draws combo boxes, toggle buttons,
 * tooltips and rotary knobs. The sizes and angles of a knob come from plain functions in velmora
 * that need no graphics context, and the drawing code turns them into paths. For a knob,
 * getSliderLayout first cuts off a strip for the value, and drawRotarySlider works in the area
 * that is left. A tooltip is laid out twice by one helper, once to measure and once to draw, so
 * that the text fits its box.
 */
#include "VelmoraLookAndFeel.h"

#include "VelmoraTypefaces.h"

#include <algorithm>
#include <cmath>

namespace velmora
{
// Heights below 11.5 are raised to it: 9 gives 11.5, while 13 stays 13. Of the style flags only
// bold counts; italic or underline is dropped without notice.
juce::Font fontRaw (float height, int styleFlags)
{
    return VelmoraTypefaces::getInstance()->font (VelmoraTypefaces::Family::sans, std::max (11.5f, height),
                                                  (styleFlags & juce::Font::bold) != 0);
}

juce::Font scriptFont (float height)
{
    return VelmoraTypefaces::getInstance()->font (VelmoraTypefaces::Family::script, height, false);
}

// There is no smallest height here: the editor's version label asks for 11 and gets 11, where
// fontRaw would give 11.5.
juce::Font monoFont (float height, int styleFlags)
{
    return VelmoraTypefaces::getInstance()->font (VelmoraTypefaces::Family::mono, height,
                                                  (styleFlags & juce::Font::bold) != 0);
}

ValueArc valueArcFor (float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle, double rangeMinimum,
                      double rangeMaximum, bool enabled)
{
    const auto value = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    // A range counts as two-sided only when zero lies inside it and its ends mirror each other:
    // -12 to 12 does, -60 to 12 does not. Its arc then grows from the middle angle instead of the
    // start. With angles 1 to 5 and position 0.25 the value angle is 2, so the arc spans 2 to 3
    // for -12 to 12, but 1 to 2 for 0 to 1.
    const auto bipolar = rangeMinimum < 0.0 && rangeMaximum > 0.0 && std::abs (rangeMinimum + rangeMaximum) < 1.0e-6;
    const auto reference = bipolar ? (rotaryStartAngle + rotaryEndAngle) * 0.5f : rotaryStartAngle;

    // The smaller angle comes first on either side of the reference. Within 0.01 radians of it the
    // arc is left out, since the rounded stroke ends would still paint a dot there.
    return { std::min (value, reference), std::max (value, reference),
             enabled && std::abs (value - reference) > 0.01f };
}

KnobGeometry knobGeometryFor (float width, float height)
{
    KnobGeometry k;
    // The shorter side decides, less 2 at each edge: 64 by 56 gives a radius of 26, which counts
    // as large, and 40 by 40 gives 18, which does not.
    k.radius = std::min (std::max (width - 4.0f, 0.0f), std::max (height - 4.0f, 0.0f)) * 0.5f;
    const auto large = k.radius >= 24.0f;
    k.stroke = large ? 5.0f : 3.5f;
    // A stroke lies centred on its path, so half its width comes off to end the ring exactly at
    // the radius. For radius 26 the path runs at 23.5; the body below gets 17, which leaves a gap
    // of 4 inside the ring.
    k.arcRadius = k.radius - k.stroke * 0.5f;
    k.bodyRadius = k.radius - k.stroke - (large ? 4.0f : 2.5f);
    k.pointerWidth = large ? 3.0f : 2.2f;
    return k;
}
} // namespace velmora

namespace
{
// Everything this look-and-feel hands out is set without extra letter spacing.
juce::Font themeFont (float height, int styleFlags)
{
    return velmora::fontRaw (height, styleFlags).withExtraKerningFactor (0.0f);
}

// The framework's tooltip text: centred, bold, lines balanced within 400 pixels.
juce::TextLayout tooltipLayout (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (text, themeFont (13.0f, juce::Font::bold), colour);

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, 400.0f);
    return layout;
}

juce::Path arcPath (float cx, float cy, float radius, float from, float to)
{
    juce::Path p;
    // The final true starts a new sub-path at the first angle, so no line leads into the arc from
    // elsewhere.
    p.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    return p;
}
} // namespace

VelmoraLookAndFeel::VelmoraLookAndFeel()
{
    // These are defaults: a colour set on a component itself wins, as the editor does for its link
    // and the knobs' value boxes.
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffcfe3ff));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::textBoxHighlightColourId, juce::Colour (0x662aa7ff));
    setColour (juce::Label::textColourId, juce::Colour (0xff8fd0ff));
    setColour (juce::Label::textWhenEditingColourId, juce::Colour (0xffffffff));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff2aa7ff));
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff061430));
    setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffffffff));
    // Alpha 0x14 is 20 of 255, about 8 percent white, so the button only tints what lies beneath
    // it.
    setColour (juce::TextButton::buttonColourId, juce::Colour (0x14ffffff));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2aa7ff));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xffcfe3ff));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff2f5f9e));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff0a2147));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffffffff));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (0xff8fd0ff));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff061430));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffcfe3ff));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff2aa7ff));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xffffffff));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xff8fd0ff));
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xff061430));
    setColour (juce::TooltipWindow::textColourId, juce::Colour (0xffcfe3ff));
    setColour (juce::TooltipWindow::outlineColourId, juce::Colour (0xff2f5f9e));
    setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xffa9bbd6));
}

//==============================================================================
juce::Font VelmoraLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // A height of 21 still gets 11.5, the smallest size fontRaw gives out; from 22 up it is 13.
    return buttonHeight < 22 ? themeFont (11.5f, juce::Font::bold) : themeFont (13.0f, juce::Font::bold);
}

void VelmoraLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    // The box grows with the button up to 18: a height of 20 gives 15, and 24 or more gives 18. It
    // starts at 4 and the text 10 after its width, which leaves 6 between them.
    const auto tickSide = std::min (0.75f * (float) button.getHeight(), 18.0f);
    const auto enabled = button.isEnabled();

    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tickSide) * 0.5f, tickSide, tickSide,
                 button.getToggleState(), enabled, false, false);

    g.setColour (button.findColour (juce::ToggleButton::textColourId).withMultipliedAlpha (enabled ? 1.0f : 0.5f));
    g.setFont (themeFont (13.0f, juce::Font::bold));
    g.drawFittedText (button.getButtonText(),
                      button.getLocalBounds().withTrimmedLeft (juce::roundToInt (tickSide) + 10).withTrimmedRight (2),
                      juce::Justification::centredLeft, 2, 0.0f);
}

//==============================================================================
void VelmoraLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                       juce::ComboBox& box)
{
    const auto w = (float) width;
    const auto h = (float) height;
    // The half-pixel inset keeps the outline, 1 wide and centred on this edge, inside the
    // component. The lower limit of 0 stops a tiny box from getting a negative size.
    const juce::Rectangle<float> face (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f));

    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xff12386e), 0.0f, 0.0f, juce::Colour (0xff0a2147), 0.0f, h, false));
    g.fillRoundedRectangle (face, 6.0f);

    // Passing true counts child components as well; without it the highlight would go out over the
    // box's text label.
    g.setColour (juce::Colour (box.isMouseOver (true) ? 0xff2aa7ff : 0xff2f5f9e));
    g.drawRoundedRectangle (face, 6.0f, 1.0f);

    juce::Path arrow;
    arrow.addTriangle (w - 23.0f, h * 0.5f - 2.5f, w - 13.0f, h * 0.5f - 2.5f, w - 18.0f, h * 0.5f + 3.5f);
    g.setColour (juce::Colour (0xff8fd0ff));
    g.fillPath (arrow);
}

juce::Font VelmoraLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return themeFont (12.5f, juce::Font::bold);
}

void VelmoraLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The text runs from 6 to 20 before the right edge, so a box 100 wide has it from 6 to 80. The
    // font has to match getComboBoxFont; change both together.
    label.setBounds (6, 1, box.getWidth() - 26, box.getHeight() - 2);
    label.setFont (themeFont (12.5f, juce::Font::bold));
}

//==============================================================================
juce::Font VelmoraLookAndFeel::getLabelFont (juce::Label& label)
{
    // A knob's value box is a label inside the slider; small knobs get the smaller size.
    if (auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent());
        slider != nullptr && slider->getHeight() < 90)
        return themeFont (12.0f, juce::Font::plain);

    // Labels outside a slider, such as the knob captions, end here too. The limit of 90 above is
    // the one at which getSliderLayout makes the value strip higher.
    return themeFont (12.5f, juce::Font::plain);
}

//==============================================================================
juce::Font VelmoraLookAndFeel::getPopupMenuFont()
{
    return themeFont (14.0f, juce::Font::plain);
}

juce::Rectangle<int> VelmoraLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                           juce::Rectangle<int> parentArea)
{
    // Only the size is wanted here, so the colour does not matter.
    const auto layout = tooltipLayout (tipText, juce::Colours::black);
    const auto w = (int) (layout.getWidth() + 14.0f);
    const auto h = (int) (layout.getHeight() + 6.0f);

    // The tip opens towards the middle of the area: for an area 1000 by 600 at the origin, a
    // pointer at 800, 100 and a tip 120 wide, it starts at x 668 and y 106. A tip that would still
    // stick out is moved back inside.
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
        .constrainedWithin (parentArea);
}

void VelmoraLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto bounds = juce::Rectangle<int> (width, height).toFloat();
    constexpr auto cornerSize = 5.0f;

    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, cornerSize);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRoundedRectangle (bounds.reduced (0.5f, 0.5f), cornerSize, 1.0f);

    tooltipLayout (text, findColour (juce::TooltipWindow::textColourId)).draw (g, bounds);
}

juce::Component* VelmoraLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    if (auto* parent = options.getParentComponent())
        return parent;

    // Keeps a menu opened from one of the editor's controls inside the editor's window, which
    // matters when a host gives plug-in windows no room of their own.
    if (auto* target = options.getTargetComponent())
        return target->getTopLevelComponent();

    // With neither a parent nor a target the menu opens as a desktop window of its own.
    return nullptr;
}

//==============================================================================
void VelmoraLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // The inset of 2 on each side matches the 4 that knobGeometryFor takes off, so the radius fits
    // this box. The layers below are painted from back to front: track, value arc, body, pointer.
    const juce::Rectangle<float> box ((float) x + 2.0f, (float) y + 2.0f, std::max ((float) width - 4.0f, 0.0f),
                                      std::max ((float) height - 4.0f, 0.0f));
    const auto cx = box.getCentreX();
    const auto cy = box.getCentreY();
    const auto k = velmora::knobGeometryFor ((float) width, (float) height);
    const juce::PathStrokeType stroke (k.stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    g.setColour (juce::Colour (0xff1d3b66));
    g.strokePath (arcPath (cx, cy, k.arcRadius, rotaryStartAngle, rotaryEndAngle), stroke);

    const auto arc = velmora::valueArcFor (sliderPos, rotaryStartAngle, rotaryEndAngle, slider.getMinimum(),
                                           slider.getMaximum(), slider.isEnabled());

    if (arc.visible)
    {
        // The gradient is fixed to the knob's corners, not to the arc, so a given angle keeps its
        // colour while the value moves.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffffcf3f), cx - k.radius, cy + k.radius,
                                                 juce::Colour (0xffff7a2a), cx + k.radius, cy - k.radius, false));
        g.strokePath (arcPath (cx, cy, k.arcRadius, arc.from, arc.to), stroke);
    }

    const auto body = k.bodyRadius;
    const juce::Rectangle<float> disc (cx - body, cy - body, 2.0f * body, 2.0f * body);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff415f8b), cx, cy - body, juce::Colour (0xff061430), cx,
                                             cy + body, false));
    g.fillEllipse (disc);

    g.setColour (juce::Colour (slider.isMouseOverOrDragging() ? 0xff2aa7ff : 0xff2f5f9e));
    g.drawEllipse (disc, 1.0f);

    // This must stay the same formula as in valueArcFor, or the pointer would no longer meet the
    // end of the arc. The pointer is drawn even when the arc is left out.
    const auto value = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const auto p = k.pointerWidth;
    juce::Path pointer;
    // The pointer is built upright around the origin, then turned and only then moved to the
    // centre; the other order would swing it around the component's corner. With a body radius of
    // 17 it reaches from 14.5 down to 5.15 above the centre, so it stops 2.5 short of the rim.
    pointer.addRoundedRectangle (-p * 0.5f, 2.5f - body, p, 0.55f * body, p * 0.5f);
    g.setColour (juce::Colour (0xffffffff));
    g.fillPath (pointer, juce::AffineTransform::rotation (value).translated (cx, cy));
}

juce::Slider::SliderLayout VelmoraLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    if (!slider.isRotary())
        return juce::LookAndFeel_V4::getSliderLayout (slider);

    // Rotary knobs always carry their value as a full-width strip underneath, whatever text-box
    // settings the slider has, so that every knob in a row lines up.
    const auto w = slider.getWidth();
    const auto h = slider.getHeight();
    // A slider 100 high splits into 80 for the knob and 20 for the value, one 80 high into 64 and
    // 16. Below 16 the strip takes the whole height, so the knob's share never turns negative.
    const auto t = std::min (h >= 90 ? 20 : 16, h);

    juce::Slider::SliderLayout layout;
    layout.sliderBounds = { 0, 0, w, h - t };
    layout.textBoxBounds = { 0, h - t, w, t };
    return layout;
}
