#include "ui/Shading.h"
#include "ui/Palette.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

namespace qln::ui
{
namespace
{
using test::renderPainting;

int alphaAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha(); }
} // namespace

TEST (Glow, IntensityAtTheThresholdDrawsNothingAndAboveOneSaturates)
{
    // Centred on the middle of pixel (50, 50), which the renderer samples at its centre.
    const juce::Rectangle<float> lens (40.5f, 45.5f, 20.0f, 10.0f);
    const auto glowAt = [&] (float intensity)
    {
        return renderPainting (
            100, 100, 1.0f, [&] (juce::Graphics& g) { drawGlow (g, lens, 10.0f, palette::accent, intensity); })
            .image;
    };

    for (const auto nothing : { -1.0f, 0.0f, 0.002f })
        EXPECT_TRUE (test::isBlank (glowAt (nothing))) << nothing;

    EXPECT_GT (alphaAt (glowAt (0.05f), 50, 50), 0);

    const auto full = glowAt (1.0f);
    const auto saturated = glowAt (1.2f);
    const auto centre = saturated.getPixelAt (50, 50);
    EXPECT_EQ (centre.getAlpha(), 255);
    EXPECT_EQ (centre.withAlpha (1.0f), palette::accent);
    // Half-way out (radius 20) the inner stops, raised by a fifth, are brighter than at full intensity.
    EXPECT_GT (alphaAt (saturated, 60, 50), alphaAt (full, 60, 50));
}

// A wide lens gives a wide, flat glow: round (area.w / 2 + spread) across and (area.h / 2 + spread) high.
TEST (Glow, IsSqueezedToTheAreasProportions)
{
    const juce::Rectangle<float> lens (20.0f, 45.0f, 60.0f, 10.0f); // centre (50, 50): radius 40 across, 15 high
    const auto image = renderPainting (100, 100, 1.0f,
        [&] (juce::Graphics& g) {
            drawGlow (g, lens, 10.0f, palette::accent, 1.0f);
        }).image;

    EXPECT_GT (alphaAt (image, 50 + 34, 50), 0);
    EXPECT_GT (alphaAt (image, 50, 50 + 11), 0);
    EXPECT_EQ (alphaAt (image, 50, 50 + 17), 0);
    EXPECT_EQ (alphaAt (image, 50, 50 - 18), 0);
}

// Nine layers, grown by n/9 of the spread: the outermost (n = 9) is fully transparent.
TEST (Shadows, OutermostLayerIsInvisibleAndStrengthZeroDrawsNothing)
{
    const juce::Rectangle<float> body (40.0f, 40.0f, 20.0f, 20.0f); // radius 10 around (50, 50)
    const auto spread = 18.0f;                                      // layer 8 reaches 26, layer 9 reaches 28

    const auto ellipse = [&] (float strength)
    {
        return renderPainting (
            100, 100, 1.0f, [&] (juce::Graphics& g) { drawEllipseShadow (g, body, {}, spread, strength); })
            .image;
    };
    const auto rounded = [&] (float strength)
    {
        return renderPainting (
            100, 100, 1.0f, [&] (juce::Graphics& g) { drawRoundedShadow (g, body, 3.0f, {}, spread, strength); })
            .image;
    };

    EXPECT_TRUE (test::isBlank (ellipse (0.0f)));
    EXPECT_TRUE (test::isBlank (rounded (0.0f)));

    for (const auto& image : { ellipse (1.0f), rounded (1.0f) })
    {
        EXPECT_GT (alphaAt (image, 50 + 24, 50), 0); // inside layer 8
        EXPECT_EQ (alphaAt (image, 50 + 27, 50), 0); // only layer 9 reaches here
        EXPECT_EQ (alphaAt (image, 50, 50 + 27), 0);
        EXPECT_GT (alphaAt (image, 50, 50), alphaAt (image, 50 + 20, 50)); // darkest in the middle
    }
}

// Strong enough, the inner layers saturate at opaque black instead of wrapping round.
TEST (Shadows, SaturateAtOpaqueBlack)
{
    const juce::Rectangle<float> body (40.0f, 40.0f, 20.0f, 20.0f);

    for (const auto strength : { 9.0f / (8.0f * 0.3556f), 40.0f })
    {
        const auto image = renderPainting (100, 100, 1.0f,
            [&] (juce::Graphics& g) {
                drawEllipseShadow (g, body, { 4.0f, 6.0f }, 9.0f, strength);
            }).image;

        const auto middle = image.getPixelAt (54, 56);
        EXPECT_EQ (middle.getAlpha(), 255) << strength;
        EXPECT_EQ (middle.withAlpha (1.0f), juce::Colours::black) << strength;
        EXPECT_EQ (alphaAt (image, 54 + 19, 56), 0) << "the outermost layer stays invisible: " << strength;
    }
}
} // namespace qln::ui
