/*
 * Computes where the editor's controls and painted parts go. layOut() cuts rectangles off the area
 * one after another, so the order of the cuts decides the places. paintingFor() reaches matching
 * places by formula, so a number changed in one may need changing in the other.
 */
#include "EditorLayout.h"

#include <algorithm>

namespace editorlayout
{
int heightForWidth (int width)
{
    // (width - 20) * 10 / 16, rounded to nearest with ties to even, in integers.
    const auto numerator = std::max (width - 20, 0) * 10;
    auto quotient = numerator / 16;
    const auto twiceRemainder = 2 * (numerator % 16);

    // Width 720 gives 7000 / 16 = 437.5, a tie on an odd quotient, so 438 and a height of 570.
    if (twiceRemainder > 16 || (twiceRemainder == 16 && quotient % 2 != 0))
        ++quotient;

    return bandsHeight + quotient;
}

Controls layOut (juce::Rectangle<int> area)
{
    Controls c;

    auto header = area.removeFromTop (headerHeight).reduced (14, 9);
    c.restartButton = header.removeFromRight (120).withSizeKeepingCentre (120, 28);

    auto footer = area.removeFromBottom (footerHeight).reduced (14, 4);
    c.websiteLink = footer.removeFromRight (140).withSizeKeepingCentre (140, 22);
    footer.removeFromRight (8);

    // Cut from the right, so pegel stands rightmost. The columns begin 14 + 140 + 8 + 3 * 74 = 384
    // pixels from the right edge, on which the hint width in paintingFor() depends.
    for (auto* column : { &c.pegel, &c.geraeusche, &c.musik })
    {
        auto strip = footer.removeFromRight (74);
        column->caption = strip.removeFromTop (14);
        column->slider = strip;
    }

    // At 720 by 570 this leaves 700 by 438, at (10, 56).
    c.gameView = area.reduced (10);
    return c;
}

Painting paintingFor (int width, int height)
{
    const auto w = (float) width;
    const auto h = (float) height;
    const auto viewWidth = std::max (w - 20.0f, 0.0f);
    const auto viewHeight = std::max (h - (float) bandsHeight, 0.0f);
    const auto footerTop = h - std::min (h, (float) footerHeight);
    // The hints end 4 pixels before the knob columns, but never shrink below 120.
    const auto hintWidth = std::max (std::max (w - 32.0f, 0.0f) - 372.0f, 120.0f);

    Painting p;
    // Reaches 3 pixels beyond the game view on each side.
    p.panel = { 7.0f, 53.0f, viewWidth + 6.0f, viewHeight + 6.0f };
    p.panelOutline = { 7.5f, 53.5f, viewWidth + 5.0f, viewHeight + 5.0f };
    p.headerLine = { 0.0f, (float) headerHeight, w, 1.0f };
    p.footerLine = { 0.0f, h - (float) footerHeight, w, 1.0f };
    p.firstHint = { 16.0f, footerTop + 14.0f, hintWidth, 20.0f };
    p.secondHint = { 16.0f, footerTop + 35.0f, hintWidth, 18.0f };
    return p;
}

juce::Rectangle<float> titleBlock()
{
    return { 14.0f, 2.0f, 412.0f, 37.0f };
}

juce::Rectangle<float> versionLabelFor (float taglineWidth)
{
    // Past a tagline width of 240 the label stays at x = 307.
    return { 57.0f + std::min (taglineWidth, 240.0f) + 10.0f, 28.5f, 60.0f, 14.0f };
}
} // namespace editorlayout
