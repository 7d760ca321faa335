// Renders the editor at its default and its minimum size to PNG files (kept by CI as artifacts
// for a look by eye) and checks the pixels that the painting fixes exactly.
#include <gtest/gtest.h>

#include "editor/QuirloEditor.h"
#include "plugin/QuirloProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::File artifactsDirectory()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("QUIRLO_TEST_ARTIFACTS", {});
    return fromEnvironment.isNotEmpty() ? juce::File (fromEnvironment)
                                        : juce::File::getCurrentWorkingDirectory().getChildFile ("test-artifacts");
}

void writePng (const juce::Image& image, const juce::String& name)
{
    const auto file = artifactsDirectory().getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat().writeImageToStream (image, out);
}

::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance)
{
    const auto close = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

    if (close (actual.getRed(), expected.getRed()) && close (actual.getGreen(), expected.getGreen()) &&
        close (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << actual.toDisplayString (false) << " is not "
                                         << expected.toDisplayString (false);
}

// How many pixels inside the area have (nearly) this colour: text drawn in it leaves some.
int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;

    for (auto y = area.getY(); y < area.getBottom(); ++y)
        for (auto x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour, tolerance))
                ++count;

    return count;
}

juce::Colour backgroundAt (int w, int h, float x, float y)
{
    juce::ColourGradient background (juce::Colour (0xff12386e), w * 0.5f, 0.0f, juce::Colour (0xff061430), w * 0.5f,
                                     0.8f * h, true);
    background.addColour (0.55, juce::Colour (0xff0a2147));
    const auto distance = juce::Point<float> (x, y).getDistanceFrom ({ w * 0.5f, 0.0f });
    return background.getColourAtPosition (juce::jmin (1.0, (double) distance / (0.8 * h)));
}
} // namespace

TEST (EditorScreenshot, PaintsStripLinesPanelAndTexts)
{
    const struct
    {
        int width, height;
    } sizes[] = { { 960, 720 }, { 720, 570 } };

    for (const auto& size : sizes)
    {
        SCOPED_TRACE (size.width);
        QuirloProcessor processor;
        processor.editorWidth = size.width;
        QuirloEditor editor (processor);
        ASSERT_EQ (editor.getHeight(), size.height);

        const auto w = size.width;
        const auto h = size.height;
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        writePng (image, "editor-" + juce::String (w) + "x" + juce::String (h) + ".png");

        // Top strip: amber at the left, orange in the middle, blue at the right.
        EXPECT_TRUE (near (image.getPixelAt (0, 1), juce::Colour (0xffffcf3f), 4));
        EXPECT_TRUE (near (image.getPixelAt (w / 2, 1), juce::Colour (0xffff7a2a), 4));
        EXPECT_TRUE (near (image.getPixelAt (w - 1, 1), juce::Colour (0xff2aa7ff), 4));
        EXPECT_FALSE (near (image.getPixelAt (w / 2, 3), juce::Colour (0xffff7a2a), 40)); // 3 pixels high

        // Header and footer lines across the whole width (the middle stays clear of controls).
        for (auto x : { 2, w / 2 })
        {
            EXPECT_TRUE (near (image.getPixelAt (x, 46), juce::Colour (0xff1d3b66), 2)) << x;
            EXPECT_TRUE (near (image.getPixelAt (x, h - 66), juce::Colour (0xff1d3b66), 2)) << x;
        }

        // The panel darkens the background where the game view will be; its outline frames it.
        const auto centre = image.getPixelAt (w / 2, h / 2);
        const auto expectedPanel =
            backgroundAt (w, h, w / 2.0f, h / 2.0f).interpolatedWith (juce::Colour (0xff061430), 0.6f);
        EXPECT_TRUE (near (centre, expectedPanel, 3));
        EXPECT_TRUE (near (image.getPixelAt (w / 2, 53), juce::Colour (0xff2f5f9e), 12));
        EXPECT_TRUE (near (image.getPixelAt (7, h / 2), juce::Colour (0xff2f5f9e), 12));
        EXPECT_TRUE (near (image.getPixelAt (30, 53), juce::Colour (0xff2aa7ff), 4)); // the tab

        // Texts: the typefaces resolved and drew glyphs in their colours.
        EXPECT_GT (countPixelsNear (image, { 56, 2, 110, 26 }, juce::Colours::white, 10), 40) << "Velmora";
        EXPECT_GT (countPixelsNear (image, { 100, 2, 100, 26 }, juce::Colour (0xff2aa7ff), 10), 20) << "Soft";
        EXPECT_GT (countPixelsNear (image, { 160, 2, 200, 26 }, juce::Colour (0xff8fd0ff), 10), 20)
            << "Quirlo Professional";
        EXPECT_GT (countPixelsNear (image, { 16, h - 52, 300, 20 }, juce::Colour (0xffcfe3ff), 10), 40) << "first hint";
        EXPECT_GT (countPixelsNear (image, { 16, h - 31, 300, 18 }, juce::Colour (0xffa9bbd6), 10), 40)
            << "second hint";
        // The thin script glyphs rarely reach full coverage: count warm (amber-tinted) pixels; the
        // grey version label beside the tagline is not warm.
        int warmPixels = 0;
        for (auto y = 27; y < 43; ++y)
            for (auto x = 57; x < 297; ++x)
                if (const auto c = image.getPixelAt (x, y); c.getRed() > 100 && c.getRed() > c.getBlue() + 40)
                    ++warmPixels;
        EXPECT_GT (warmPixels, 20) << "tagline";

        // The badge: white ring and navy disc inside the 32-pixel square.
        EXPECT_GT (countPixelsNear (image, { 14, 7, 32, 32 }, juce::Colours::white, 30), 20) << "badge ring";
    }
}

TEST (EditorScreenshot, SetsItsTextsInOurTypefacesWithoutChangingTheProcesssDefault)
{
    auto& frameworkDefault = juce::LookAndFeel::getDefaultLookAndFeel();

    QuirloProcessor processor;
    processor.editorWidth = 960;
    QuirloEditor editor (processor);
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

    // The framework's windows, and other plug-ins in the host's process, keep their look.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &frameworkDefault);
    EXPECT_EQ (dynamic_cast<VelmoraLookAndFeel*> (&frameworkDefault), nullptr);

    // The second hint line ends where the embedded sans ends it; the framework's own sans sets
    // the line noticeably wider or narrower.
    const auto hint =
        juce::String::fromUTF8 ("Musik und Geräusche kommen aus dem Ausgang des Plugins, also über die Spur der DAW.");
    const auto inkRight = [&hint] (const juce::Font& font)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, hint, 16.0f, 0.0f);
        return glyphs.getBoundingBox (0, -1, true).getRight();
    };
    const auto expectedRight = inkRight (velmora::fontRaw (12.0f, juce::Font::plain));
    const auto frameworkRight = inkRight (juce::Font (12.0f, juce::Font::plain));
    ASSERT_GT (std::abs (frameworkRight - expectedRight), 12.0f) << "the two fonts cannot be told apart";

    const auto h = editor.getHeight();
    int rightmostInk = -1;
    for (auto y = h - 31; y < h - 13; ++y)
        for (auto x = 16; x < editor.getWidth() - 390; ++x)
            if (near (image.getPixelAt (x, y), juce::Colour (0xffa9bbd6), 40))
                rightmostInk = std::max (rightmostInk, x);

    EXPECT_NEAR ((float) rightmostInk, expectedRight, 4.0f) << "the framework's sans ends at " << frameworkRight;
}
