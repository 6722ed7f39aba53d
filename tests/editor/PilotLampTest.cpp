#include "editor/PilotLamp.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qln
{
namespace
{
/** Renders a lamp of `size` x `size` with the given radius and glow. */
juce::Image renderLamp (int size, float radius, float glow, float scale = 1.0f)
{
    PilotLamp lamp;
    lamp.setSize (size, size);
    lamp.lensRadius = radius;
    lamp.glow = glow;
    return ui::test::renderComponent (lamp, scale).image;
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** The largest alpha of the pixels whose centres lie between `inner` and `outer` from the image's centre. */
int largestAlphaInRing (const juce::Image& image, float inner, float outer)
{
    const auto centre = image.getBounds().toFloat().getCentre();
    int largest = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto distance = centre.getDistanceFrom ({ (float) x + 0.5f, (float) y + 0.5f });
            if (distance >= inner && distance <= outer)
                largest = std::max (largest, (int) image.getPixelAt (x, y).getAlpha());
        }
    return largest;
}
} // namespace

TEST (PilotLamp, StartsUnlitWithTheLargeLens)
{
    const PilotLamp lamp;
    EXPECT_EQ (lamp.glow, 0.0f);
    EXPECT_EQ (lamp.lensRadius, 7.5f);
}

// Glow is drawn clamped to 0 .. 1.2: beyond either end the picture is that of the end.
TEST (PilotLamp, GlowIsClampedAtBothEnds)
{
    EXPECT_TRUE (sameImage (renderLamp (64, 7.5f, -0.5f), renderLamp (64, 7.5f, 0.0f)));
    EXPECT_TRUE (sameImage (renderLamp (64, 7.5f, 7.0f), renderLamp (64, 7.5f, 1.2f)));
    EXPECT_FALSE (sameImage (renderLamp (64, 7.5f, 1.2f), renderLamp (64, 7.5f, 1.0f)));
}

// Above full glow the halo brightens further, but the lens (opaque, drawn over the glows) does not.
TEST (PilotLamp, AboveFullGlowOnlyTheHaloBrightens)
{
    const auto full = renderLamp (64, 7.5f, 1.0f), peak = renderLamp (64, 7.5f, 1.2f);
    const juce::Point<int> lensPoint { 32 + 3, 32 + 3 }; // inside the lens, off the facets and the highlight
    EXPECT_EQ (full.getPixelAt (lensPoint.x, lensPoint.y), peak.getPixelAt (lensPoint.x, lensPoint.y));
    EXPECT_GT (
        peak.getPixelAt (32, 32 - 17).getAlpha(), full.getPixelAt (32, 32 - 17).getAlpha()); // the halo, 2.3 radii up
}

// An unlit lamp draws no halo: nothing between 1.7 and 3.6 lens radii from the centre (its bezel shadow
// lies inside that ring), while a lit one glows there. Both sizes of the faceplate, at 1x and 2x.
TEST (PilotLamp, UnlitLampDrawsNoHalo)
{
    struct Case
    {
        int size;
        float radius;
    };
    for (const auto c : { Case { 64, 7.5f }, Case { 26, 2.6f } })
        for (const auto scale : { 1.0f, 2.0f })
        {
            const auto inner = 1.7f * c.radius * scale + 1.0f; // plus a pixel for the shadow's antialiased rim
            const auto outer = 3.6f * c.radius * scale;
            EXPECT_EQ (largestAlphaInRing (renderLamp (c.size, c.radius, 0.0f, scale), inner, outer), 0)
                << c.size << " at " << scale;
            EXPECT_GT (largestAlphaInRing (renderLamp (c.size, c.radius, 1.0f, scale), inner, outer), 8)
                << c.size << " at " << scale;
            // The bezel is there either way.
            EXPECT_EQ (renderLamp (c.size, c.radius, 0.0f, scale)
                           .getPixelAt ((int) (c.size * scale / 2), (int) (c.size * scale / 2))
                           .getAlpha(),
                255);
        }
}

// At the brightest glow the halo (3.6 radii) stays inside the bounds of both lamp sizes.
TEST (PilotLamp, HaloStaysInsideItsBounds)
{
    for (const auto& [size, radius] : { std::pair { 64, 7.5f }, std::pair { 26, 2.6f } })
    {
        const auto image = renderLamp (size, radius, 1.2f, 2.0f);
        const auto ink = ui::test::inkBounds (image);
        EXPECT_GT (ink.getX(), 0) << size;
        EXPECT_GT (ink.getY(), 0) << size;
        EXPECT_LT (ink.getRight(), image.getWidth()) << size;
        EXPECT_LT (ink.getBottom(), image.getHeight()) << size;
    }
}

TEST (PilotLamp, Snapshots)
{
    for (const auto scale : { 1.0f, 2.0f })
    {
        juce::Image sheet (juce::Image::ARGB, (int) (4 * 64 * scale), (int) (64 * scale + 26 * scale), true);
        {
            juce::Graphics g (sheet);
            g.fillAll (juce::Colour (0xff1b1c1f));
            int column = 0;
            for (const auto glow : { 0.0f, 0.5f, 1.0f, 1.2f })
            {
                g.drawImageAt (renderLamp (64, 7.5f, glow, scale), (int) (column * 64 * scale), 0);
                g.drawImageAt (
                    renderLamp (26, 2.6f, glow, scale), (int) (column * 64 * scale + 19 * scale), (int) (64 * scale));
                ++column;
            }
        }
        EXPECT_EQ (ui::test::writeSnapshot (sheet, "pilot-lamps-" + juce::String ((int) scale) + "x"), "");
    }
}
} // namespace qln
