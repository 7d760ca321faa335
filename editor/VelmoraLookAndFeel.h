#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "compat/FontOptions.h"

namespace velmora
{
/** The maker's font: every native text of the editor is set in the sans that stands in for
    "Avenir Next" (see VelmoraTypefaces), never below 11.5 pixels, so that the smallest caption
    stays legible at the editor's minimum size. Only bold among the style flags has an effect. */
juce::Font fontRaw (float height, int styleFlags);

/** The tagline's script, standing in for "Snell Roundhand". */
juce::Font scriptFont (float height);

/** The version label's monospace, standing in for "Courier New" with its metrics. */
juce::Font monoFont (float height, int styleFlags);
} // namespace velmora

/** The dark navy theme of the editor's native controls: light-blue texts, knobs with an
    amber-to-orange value arc, and one sans family for every text.

    The editor installs one instance on itself, so its children (knobs, captions, value boxes,
    restart button, website link, tooltips, menus) all draw through it.
*/
class VelmoraLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VelmoraLookAndFeel();

    // Button
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    // ComboBox
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    // Label
    juce::Font getLabelFont (juce::Label&) override;

    // PopupMenu
    juce::Font getPopupMenuFont() override;
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options&) override;

    // Tooltip: the framework sets tooltips in a font it builds itself.
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    // Slider
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraLookAndFeel)
};

namespace velmora
{
/** Where the rotary knob's value arc runs, in the framework's angles (radians, clockwise from
    twelve o'clock). A bipolar range (symmetric about zero) grows its arc from the middle of the
    travel, every other range from the start. */
struct ValueArc
{
    float from = 0.0f;
    float to = 0.0f;
    bool visible = false;
};

ValueArc valueArcFor (float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle, double rangeMinimum,
                      double rangeMaximum, bool enabled);

/** The knob's proportions, all derived from the drawing box's half side r. */
struct KnobGeometry
{
    float radius = 0.0f;       // r
    float stroke = 0.0f;       // s
    float arcRadius = 0.0f;    // a
    float bodyRadius = 0.0f;   // k
    float pointerWidth = 0.0f; // p
};

KnobGeometry knobGeometryFor (float width, float height);
} // namespace velmora
