#include "ui/Fonts.h"
#include "ui/HardwarePainters.h"
#include "ui/Palette.h"
#include "ui/PanelDetails.h"
#include "ui/Shading.h"
#include "ui/TextLine.h"
#include "ui/Textures.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace qln::ui
{
namespace
{
using test::renderPainting;

constexpr float pi = juce::MathConstants<float>::pi;

float luminance (juce::Colour c) { return c.getPerceivedBrightness() * c.getFloatAlpha(); }

juce::Colour pixelAt (const juce::Image& image, juce::Point<float> p)
{
    return image.getPixelAt (static_cast<int> (std::floor (p.x)), static_cast<int> (std::floor (p.y)));
}

juce::Point<float> pointAt (juce::Point<float> c, float angle, float radius)
{
    return { c.x + radius * std::sin (angle), c.y - radius * std::cos (angle) };
}

void expectSnapshotWritten (const juce::Image& image, const juce::String& name)
{
    const auto error = test::writeSnapshot (image, name);
    EXPECT_TRUE (error.isEmpty()) << error;
}
} // namespace

// Looked at, not compared: the three hardware painters at the two scales the editor is used at most.
TEST (Painters, SnapshotsAtOneAndTwoTimes)
{
    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto suffix = juce::String (juce::roundToInt (scale)) + "x";

        const auto knobs = renderPainting (300, 150, scale,
            [] (juce::Graphics& g)
            {
                g.fillAll (palette::panel);
                drawBigKnob (g, { 75.0f, 70.0f }, 50.0f, -0.75f * pi, true);
                drawBigKnob (g, { 225.0f, 70.0f }, 50.0f, 0.4f * pi, false);
            });
        expectSnapshotWritten (knobs.image, "knob-body-" + suffix);

        const auto lamps = renderPainting (330, 70, scale,
            [] (juce::Graphics& g)
            {
                g.fillAll (palette::panel);
                const float glows[] = { 0.0f, 0.5f, 1.0f, 1.2f };
                for (int i = 0; i < 4; ++i)
                    drawLampButton (g, { 20.0f + 80.0f * static_cast<float> (i), 20.0f, 50.0f, 24.0f }, glows[i],
                        palette::accent, "LEARN");
            });
        expectSnapshotWritten (lamps.image, "lamp-key-" + suffix);

        const auto levers = renderPainting (200, 160, scale,
            [] (juce::Graphics& g)
            {
                g.fillAll (palette::panel);
                drawBatHandle (g, { 50.0f, 80.0f }, 60.0f, true);
                drawBatHandle (g, { 150.0f, 80.0f }, 60.0f, false);
            });
        expectSnapshotWritten (levers.image, "lever-" + suffix);

        const auto details = renderPainting (320, 160, scale,
            [] (juce::Graphics& g)
            {
                g.drawImageAt (makeBrushedMetal (320, 160, 1.0f, true, palette::metal, 11u), 0, 0);
                drawInsetPanel (g, { 190.0f, 20.0f, 110.0f, 60.0f }, 4.0f, 2.0f);
                drawScrew (g, { 20.0f, 20.0f }, 6.0f);
                drawScrewWell (g, { 12.0f, 120.0f, 18.0f, 18.0f });
                drawEngravedLine (g, { 190.0f, 110.0f }, { 300.0f, 110.0f }, 1.2f);
                drawDialScale (g, { 110.0f, 85.0f }, 42.0f, 48.0f, -0.75f * pi, 0.75f * pi, 20,
                    { { 0.0f, "0" }, { 0.5f, "5" }, { 1.0f, "10" } }, 58.0f, fonts::jostBold (10.0f),
                    juce::Colour (0xff16140f));
            });
        expectSnapshotWritten (details.image, "panel-details-" + suffix);
    }
}

// Painters draw only through the context they are given and leave its transform and clip as they were.
TEST (Painters, RestoreTheContextTheyWereGiven)
{
    const auto font = fonts::jostBold (10.0f);
    const std::pair<const char*, std::function<void (juce::Graphics&)>> painters[] = {
        { "drawGlow",
            [] (juce::Graphics& g) {
                drawGlow (g, { 40, 40, 30, 10 }, 8.0f, palette::accent, 1.0f);
            } },
        { "drawScrew",
            [] (juce::Graphics& g) {
                drawScrew (g, { 50, 50 }, 8.0f);
            } },
        { "drawScrewWell",
            [] (juce::Graphics& g) {
                drawScrewWell (g, { 40, 40, 20, 20 });
            } },
        { "drawBigKnob",
            [] (juce::Graphics& g) {
                drawBigKnob (g, { 50, 50 }, 30.0f, 1.0f, true);
            } },
        { "drawBatHandle",
            [] (juce::Graphics& g) {
                drawBatHandle (g, { 50, 50 }, 40.0f, true);
            } },
        { "drawLampButton",
            [] (juce::Graphics& g) {
                drawLampButton (g, { 30, 40, 40, 20 }, 1.1f, palette::accent, "ON");
            } },
        { "drawDialScale",
            [font] (juce::Graphics& g) {
                drawDialScale (
                    g, { 50, 50 }, 20.0f, 25.0f, -2.0f, 2.0f, 10, { { 0.5f, "0" } }, 32.0f, font, palette::legend);
            } },
        { "drawInsetPanel",
            [] (juce::Graphics& g) {
                drawInsetPanel (g, { 20, 20, 60, 60 }, 4.0f, 2.0f);
            } },
    };

    for (const auto& [name, paint] : painters)
    {
        juce::Image image (juce::Image::ARGB, 200, 200, true);
        test::ProbingRenderer renderer (image);
        juce::Graphics g (renderer);
        g.addTransform (juce::AffineTransform::scale (1.5f).translated (3.0f, 4.0f));
        g.reduceClipRegion (10, 10, 120, 120);
        const auto transform = renderer.currentTransform();
        const auto clip = g.getClipBounds();

        paint (g);

        EXPECT_EQ (renderer.currentTransform(), transform) << name;
        EXPECT_EQ (g.getClipBounds(), clip) << name;
    }
}

// The knob's index lines point at its angle, clockwise from 12 o'clock; the cap beside them is dark.
TEST (Painters, KnobPointsAtItsAngleAndDimsWhenUnlit)
{
    const juce::Point<float> c { 60.0f, 60.0f };
    const auto r = 40.0f;

    for (const auto angle : { 0.0f, 0.5f * pi, -0.75f * pi, 2.3f })
    {
        const auto image =
            renderPainting (120, 120, 2.0f, [&] (juce::Graphics& g) { drawBigKnob (g, c, r, angle, true); }).image;
        // Sampled in image pixels (2x) half-way along the cap index, and the same radius a quarter turn on.
        const auto onIndex = pixelAt (image, pointAt (c, angle, 0.35f * r) * 2.0f);
        const auto offIndex = pixelAt (image, pointAt (c, angle + 0.5f * pi, 0.35f * r) * 2.0f);
        EXPECT_GT (luminance (onIndex), luminance (offIndex) + 0.3f) << "angle " << angle;
    }

    const auto lit =
        renderPainting (120, 120, 1.0f, [&] (juce::Graphics& g) { drawBigKnob (g, c, r, 0.0f, true); }).image;
    const auto dim =
        renderPainting (120, 120, 1.0f, [&] (juce::Graphics& g) { drawBigKnob (g, c, r, 0.0f, false); }).image;
    EXPECT_LT (luminance (pixelAt (dim, c + juce::Point<float> (0.0f, -0.3f * r))),
        luminance (pixelAt (lit, c + juce::Point<float> (0.0f, -0.3f * r))));
}

// The lever points where it is told, and its shadow is one solid shape: the overlap of shaft and ball is
// not cut out of it. Five passes at 0.13 x (1 - 0.1375 k) composite to 1 - product (1 - alpha), less a
// little that each pass loses to 8-bit compositing.
TEST (Painters, LeverPointsUpOrDownWithASolidShadow)
{
    const juce::Point<float> c { 100.0f, 100.0f };
    const auto s = 60.0f;

    float expectedShadow = 1.0f;
    for (int k = 0; k < 5; ++k)
        expectedShadow *= 1.0f - 0.13f * (1.0f - 0.1375f * static_cast<float> (k));
    expectedShadow = 1.0f - expectedShadow;

    for (const auto up : { true, false })
    {
        const auto image =
            renderPainting (200, 200, 1.0f, [&] (juce::Graphics& g) { drawBatHandle (g, c, s, up); }).image;
        const auto towards = up ? -1.0f : 1.0f;
        const juce::Point<float> tip { c.x, c.y + 0.84f * s * towards };
        const juce::Point<float> opposite { c.x, c.y - 0.84f * s * towards };

        EXPECT_EQ (pixelAt (image, tip).getAlpha(), 255) << (up ? "up" : "down");
        EXPECT_EQ (pixelAt (image, opposite).getAlpha(), 0) << (up ? "up" : "down");

        // Where a point on the lever's axis falls in its shadow: sheared and stretched about the bushing,
        // then moved. Both points lie clear of the lever itself and of the bushing's shadow.
        const auto shadowOf = [&] (float along)
        {
            const auto dy = along * s * towards;
            return juce::Point<float> (
                c.x + 0.3f * towards * dy + 0.09f * s, c.y + (1.0f + 0.26f * towards) * dy + 0.05f * s);
        };
        const auto overlap = pixelAt (image, shadowOf (0.78f)); // shaft and ball
        const auto ballOnly = pixelAt (image, shadowOf (0.95f));

        EXPECT_NEAR (overlap.getAlpha(), ballOnly.getAlpha(), 1) << (up ? "up" : "down");
        EXPECT_NEAR (overlap.getFloatAlpha(), expectedShadow, 0.03f) << (up ? "up" : "down");
        EXPECT_EQ (overlap.withAlpha (1.0f), juce::Colours::black);
    }
}

TEST (Painters, LampKeyLightsUpAndPrintsItsLabel)
{
    const juce::Rectangle<float> lens { 60.0f, 40.0f, 50.0f, 24.0f };
    const auto lamp = [&] (float glow)
    {
        return renderPainting (
            170, 104, 1.0f, [&] (juce::Graphics& g) { drawLampButton (g, lens, glow, palette::accent, "BYPASS"); });
    };

    const auto dark = lamp (0.0f);
    const auto lit = lamp (1.0f);
    // Sampled off the label, on the lens' lower half, where neither the top shading nor the sheen fall.
    const juce::Point<float> onLens { lens.getX() + 4.0f, lens.getBottom() - 4.0f };
    EXPECT_GT (luminance (pixelAt (lit.image, onLens)), luminance (pixelAt (dark.image, onLens)) + 0.2f);

    // Dark: nothing beyond the bezel's shadow. Lit: the glow reaches out around the key.
    const juce::Point<float> outside { lens.getX() - 12.0f, lens.getCentreY() };
    EXPECT_EQ (pixelAt (dark.image, outside).getAlpha(), 0);
    EXPECT_GT (pixelAt (lit.image, outside).getAlpha(), 0);

    for (const auto* rendering : { &dark, &lit })
    {
        ASSERT_EQ (rendering->texts.size(), 1u);
        const auto& label = rendering->texts[0];
        EXPECT_EQ (label.text, "BYPASS");
        EXPECT_TRUE (label.fits);
        EXPECT_NEAR (label.box.getCentreX(), lens.getCentreX(), 1e-3);
        EXPECT_TRUE (lens.contains (label.box));
    }
}

// Each mark's label is centred on the point at the label radius and its angle, clockwise from 12 o'clock.
TEST (Painters, DialScaleLabelsSitAtTheirAngles)
{
    const juce::Point<float> c { 100.0f, 100.0f };
    const auto font = fonts::jostBold (12.0f);
    const std::vector<ScaleMark> marks { { 0.0f, "-24" }, { 0.5f, "0" }, { 0.75f, "+6" }, { 1.0f, "+12" } };
    const auto start = -0.75f * pi, end = 0.75f * pi, labelRadius = 70.0f;

    const auto rendering = renderPainting (200, 200, 1.0f,
        [&] (juce::Graphics& g)
        { drawDialScale (g, c, 50.0f, 58.0f, start, end, 24, marks, labelRadius, font, palette::legend); });

    ASSERT_EQ (rendering.texts.size(), marks.size());
    for (size_t i = 0; i < marks.size(); ++i)
    {
        const auto& line = rendering.texts[i];
        const auto expected = pointAt (c, start + (end - start) * marks[i].fraction, labelRadius);
        EXPECT_EQ (line.text, marks[i].text);
        EXPECT_TRUE (line.fits) << line.text;
        EXPECT_NEAR (line.box.getCentreX(), expected.x, 1e-3) << line.text;
        EXPECT_NEAR (line.box.getCentreY(), expected.y, 0.3f * font.getHeight()) << line.text;
    }
}
} // namespace qln::ui
