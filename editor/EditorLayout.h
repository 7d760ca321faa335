#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** The editor's geometry as plain functions of its size, so that the window, its painting and the
    tests share one set of numbers. Three bands: a 46-pixel header, the game view in the middle
    and a 66-pixel footer with three knob columns and the website link on its right. */
namespace editorlayout
{
constexpr int headerHeight = 46;
constexpr int footerHeight = 66;
constexpr int bandsHeight = 132; // both bands plus the 10-pixel margins around the game view

/** The height that gives the game view the page's 16:10 picture at this width; halves round to
    the even neighbour. */
int heightForWidth (int width);

struct KnobColumn
{
    juce::Rectangle<int> caption;
    juce::Rectangle<int> slider;
};

struct Controls
{
    juce::Rectangle<int> restartButton;
    juce::Rectangle<int> gameView;
    juce::Rectangle<int> websiteLink;
    KnobColumn musik, geraeusche, pegel;
};

/** Carves the children's places out of the editor's bounds. */
Controls layOut (juce::Rectangle<int> editorBounds);

struct Painting
{
    juce::Rectangle<float> panel;
    juce::Rectangle<float> panelOutline;
    juce::Rectangle<float> headerLine;
    juce::Rectangle<float> footerLine;
    juce::Rectangle<float> firstHint;
    juce::Rectangle<float> secondHint;
};

/** Where the size-dependent parts of the painting go. */
Painting paintingFor (int width, int height);

/** The title block: badge, title and tagline. A click there opens the maker's blog. */
juce::Rectangle<float> titleBlock();

/** The version label follows the tagline, but never further right than a full-width tagline. */
juce::Rectangle<float> versionLabelFor (float taglineWidth);
} // namespace editorlayout
