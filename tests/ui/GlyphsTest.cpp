#include "ui/Glyphs.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

namespace qln::ui
{
namespace
{
constexpr int side = 40;
const juce::Rectangle<float> glyphArea { 10.0f, 10.0f, 20.0f, 20.0f }; // centred in the image
const juce::Colour ink { 0xffffa21f };

juce::Image paintGlyph (const GlyphPainter& glyph, float scale = 2.0f)
{
    return test::renderPainting (side, side, scale, [&] (juce::Graphics& g) { glyph (g, glyphArea, ink); }).image;
}

juce::Image mirrored (const juce::Image& image)
{
    juce::Image result (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            result.setPixelAt (image.getWidth() - 1 - x, y, image.getPixelAt (x, y));
    return result;
}

/** The largest difference of alpha between two images of one size. */
int largestAlphaDifference (const juce::Image& a, const juce::Image& b)
{
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            largest = juce::jmax (largest, std::abs (a.getPixelAt (x, y).getAlpha() - b.getPixelAt (x, y).getAlpha()));
    return largest;
}

/** The share of the image's ink (summed alpha) that lies left of its middle. */
float leftShare (const juce::Image& image)
{
    double left = 0.0, total = 0.0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto alpha = image.getPixelAt (x, y).getAlpha();
            total += alpha;
            if (x < image.getWidth() / 2)
                left += alpha;
        }
    return total > 0.0 ? static_cast<float> (left / total) : 0.0f;
}

// Anti-aliasing of a shape and its mirror image may round differently by a step or two.
constexpr int antiAliasingTolerance = 8;
} // namespace

// Every glyph draws in the ink it is given, and nothing else.
TEST (Glyphs, DrawInTheirInk)
{
    const std::pair<const char*, GlyphPainter> glyphs[] = { { "prev", drawPrevGlyph }, { "next", drawNextGlyph },
        { "undo", drawUndoGlyph }, { "redo", drawRedoGlyph }, { "copy", drawCopyGlyph },
        { "window size", drawWindowSizeGlyph } };

    for (const auto& [name, glyph] : glyphs)
    {
        const auto image = paintGlyph (glyph);
        EXPECT_FALSE (test::isBlank (image)) << name;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() == 255)
                {
                    // Where a stroke and a fill overlap, two nearly opaque edges composite with a rounding step.
                    ASSERT_NEAR (c.getRed(), ink.getRed(), 1) << name << " at " << x << ", " << y;
                    ASSERT_NEAR (c.getGreen(), ink.getGreen(), 1) << name << " at " << x << ", " << y;
                    ASSERT_NEAR (c.getBlue(), ink.getBlue(), 1) << name << " at " << x << ", " << y;
                }
    }
}

// Next is prev turned round, redo is undo turned round: each the other's mirror image.
TEST (Glyphs, PairsAreMirrorImages)
{
    EXPECT_LE (largestAlphaDifference (paintGlyph (drawNextGlyph), mirrored (paintGlyph (drawPrevGlyph))),
        antiAliasingTolerance);
    EXPECT_LE (largestAlphaDifference (paintGlyph (drawRedoGlyph), mirrored (paintGlyph (drawUndoGlyph))),
        antiAliasingTolerance);

    // Prev and undo point left: most of their ink lies left of the middle (the triangle's base is at the
    // right, but its point reaches far left; undo's arrow head sits at the left end of the arc).
    EXPECT_GT (leftShare (paintGlyph (drawUndoGlyph)), 0.5f);
    EXPECT_LT (leftShare (paintGlyph (drawRedoGlyph)), 0.5f);
}

// The copy arrow points right and spans 0.65 of the glyph's side either way from the centre.
TEST (Glyphs, CopyArrowPointsRight)
{
    const auto image = paintGlyph (drawCopyGlyph, 1.0f);
    const auto ink = test::inkBounds (image, 127);
    const auto s = glyphArea.getWidth();
    const auto c = glyphArea.getCentre();
    const auto stroke = 0.13f * s;

    EXPECT_NEAR (static_cast<float> (ink.getRight()), c.x + 0.65f * s, 1.0f) << "the head's tip";
    EXPECT_NEAR (static_cast<float> (ink.getX()), c.x - 0.65f * s - stroke / 2.0f, 1.0f) << "the shaft's rounded end";
    EXPECT_LT (leftShare (image), 0.5f);
}

// The resize arrow has its heads in the top-right and bottom-left corners and nothing in the other two.
TEST (Glyphs, WindowSizeArrowRunsCornerToCorner)
{
    const auto image = paintGlyph (drawWindowSizeGlyph, 1.0f);
    const auto corner = [&] (float fx, float fy)
    {
        const auto p = glyphArea.getRelativePoint (fx, fy);
        return image.getPixelAt ((int) p.x, (int) p.y).getAlpha();
    };

    EXPECT_EQ (corner (0.95f, 0.05f), 255);
    EXPECT_EQ (corner (0.05f, 0.95f), 255);
    EXPECT_EQ (corner (0.05f, 0.05f), 0);
    EXPECT_EQ (corner (0.95f, 0.95f), 0);
}
} // namespace qln::ui
