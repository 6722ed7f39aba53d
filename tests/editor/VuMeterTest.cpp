#include "editor/VuMeter.h"
#include "ui/Palette.h"
#include "ui/TextConstants.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qln::ui
{
namespace
{
constexpr int meterWidth = 340, meterHeight = 190; // its size on the faceplate
constexpr double frame = 0.016;

struct Needle
{
    double position = 0.0, velocity = 0.0;

    /** Steps like the editor: frame by frame for `seconds`; returns the largest position seen. */
    double run (double target, double seconds)
    {
        double largest = position;
        for (double t = 0.0; t < seconds; t += frame)
        {
            VuMeter::stepNeedle (position, velocity, target, frame);
            largest = std::max (largest, position);
        }
        return largest;
    }
};

std::vector<juce::String> texts (VuMeter& meter, float scale = 1.0f)
{
    std::vector<juce::String> all;
    for (const auto& text : test::renderComponent (meter, scale).texts)
        all.push_back (text.text);
    return all;
}
} // namespace

TEST (VuMeter, StartsAtMidScaleAtRest)
{
    const VuMeter meter;
    EXPECT_EQ (meter.mode, VuMeter::modeGain);
    EXPECT_EQ (meter.needlePosition, 0.5);
    EXPECT_EQ (meter.needleVelocity, 0.0);
    EXPECT_EQ (meter.lampLevel, 1.0f);
    EXPECT_EQ (meter.getImageScale(), 0.0f);
}

// A target that is not a number drives the needle to 0.
TEST (VuMeter, TargetThatIsNotFiniteCountsAsZero)
{
    for (const auto target : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity() })
    {
        Needle needle { 0.5, 0.0 };
        needle.run (target, 2.0);
        EXPECT_NEAR (needle.position, 0.0, 1.0e-3) << target;
        EXPECT_TRUE (std::isfinite (needle.velocity));
    }
}

// No time, no movement; NaN and negative times count as no time.
TEST (VuMeter, StepWithoutTimeChangesNothing)
{
    for (const auto dt : { 0.0, -0.1, std::numeric_limits<double>::quiet_NaN() })
    {
        double position = 0.3, velocity = 0.2;
        VuMeter::stepNeedle (position, velocity, 1.0, dt);
        EXPECT_EQ (position, 0.3) << dt;
        EXPECT_EQ (velocity, 0.2) << dt;
    }
}

// From rest at 0 towards 1: a damping ratio of 0.81 overshoots by exp (-pi z / sqrt (1 - z^2)), about
// 1.3 %, and settles at 1. Frame size does not matter (sub-steps of 0.5 ms).
TEST (VuMeter, StepOvershootsSlightlyAndSettles)
{
    const auto z = 0.81;
    const auto overshoot = std::exp (-juce::MathConstants<double>::pi * z / std::sqrt (1.0 - z * z));

    Needle needle;
    const auto largest = needle.run (1.0, 3.0);
    EXPECT_NEAR (largest - 1.0, overshoot, 0.003);
    EXPECT_NEAR (needle.position, 1.0, 1.0e-4);
    EXPECT_NEAR (needle.velocity, 0.0, 1.0e-3);

    // The same second in one call of 0.25 s steps ends where 16 ms frames end.
    Needle coarse, fine;
    for (int i = 0; i < 4; ++i)
        VuMeter::stepNeedle (coarse.position, coarse.velocity, 1.0, 0.25);
    for (int i = 0; i < 2000; ++i)
        VuMeter::stepNeedle (fine.position, fine.velocity, 1.0, 0.0005);
    EXPECT_NEAR (coarse.position, fine.position, 1.0e-9);

    // A longer dt counts as 0.25 s: a stalled frame cannot make the needle loop for long.
    Needle stalled, limited;
    VuMeter::stepNeedle (stalled.position, stalled.velocity, 1.0, 10.0);
    VuMeter::stepNeedle (limited.position, limited.velocity, 1.0, 0.25);
    EXPECT_EQ (stalled.position, limited.position);
}

// The end stops: beyond 1.06 (or below -0.03) the needle is pinned there and 30 % of its speed comes
// back reversed.
TEST (VuMeter, EndStopsReboundAndPin)
{
    struct Case
    {
        double position, velocity, target, stop;
    };
    for (const auto& c : { Case { 1.059, 10.0, 2.0, 1.06 }, Case { -0.029, -10.0, -1.0, -0.03 } })
    {
        auto x = c.position, v = c.velocity;
        const auto h = 0.0005;
        const auto vBefore = v + ((c.target - x) * 182.25 - v * 21.87) * h; // the sub-step's new speed
        VuMeter::stepNeedle (x, v, c.target, h);
        EXPECT_EQ (x, c.stop);
        EXPECT_NEAR (v, -0.3 * vBefore, 1.0e-12);

        Needle pinned { c.position, c.velocity };
        double extreme = 0.0;
        for (int i = 0; i < 200; ++i)
        {
            VuMeter::stepNeedle (pinned.position, pinned.velocity, c.target, frame);
            extreme = std::max (extreme, std::abs (pinned.position));
        }
        EXPECT_LE (extreme, std::abs (c.stop));
        EXPECT_EQ (pinned.position, c.stop);
    }
}

// The scales: 0 dB at 10^(-3/20) = 0.708, +3 dB at the right end; on the gain scale 0 dB points straight
// up and +12 dB sits at the right end, with everything beyond 13 dB held there.
TEST (VuMeter, ScalePositions)
{
    EXPECT_NEAR (VuMeter::vuScalePosition (0.0), std::pow (10.0, -3.0 / 20.0), 1.0e-12);
    EXPECT_NEAR (VuMeter::vuScalePosition (3.0), 1.0, 1.0e-12);
    EXPECT_NEAR (VuMeter::vuScalePosition (-20.0), std::pow (10.0, -1.15), 1.0e-12);
    EXPECT_EQ (VuMeter::gainScalePosition (0.0), 0.5);
    EXPECT_EQ (VuMeter::gainScalePosition (12.0), 1.0);
    EXPECT_EQ (VuMeter::gainScalePosition (-12.0), 0.0);
    EXPECT_EQ (VuMeter::gainScalePosition (40.0), VuMeter::gainScalePosition (13.0));
}

// The printed face: the "0" of the VU scale where 0 dB lies on the arc, the labels in order, the legend
// per meter mode (anything outside 0 .. 2 reads as the nearest).
TEST (VuMeter, FaceAndLegendTexts)
{
    VuMeter meter;
    meter.setSize (meterWidth, meterHeight);
    // The face's texts go into its cached image: the probe sees them when the face is drawn on it.
    const auto rendering =
        test::renderPainting (meterWidth, meterHeight, 1.0f, [&meter] (juce::Graphics& g) { meter.renderFace (g); });

    std::vector<juce::String> printed;
    for (const auto& t : rendering.texts)
        printed.push_back (t.text);
    const std::vector<juce::String> expected { "20", "10", "7", "5", "3", "2", "1", "0", "1", "2", "3", minusSign, "+",
        minusSign + "12", minusSign + "6", "0", "+6", "+12", "GAIN dB", "VU", "norvo.", "QLN-1" };
    EXPECT_EQ (printed, expected);

    // The 0 dB label sits on the radius R + 21 at the angle of its position.
    const auto innerH = meterHeight - 26.0f;
    const juce::Point<float> pivot { (meterWidth - 26.0f) / 2.0f + 13.0f, 13.0f + 1.24f * innerH };
    const auto angle = (float) ((std::pow (10.0, -0.15) - 0.5) * 2.0 * 0.8727);
    const auto radius = 0.94f * 0.93f * innerH + 21.0f;
    const juce::Point<float> zeroLabel { pivot.x + radius * std::sin (angle), pivot.y - radius * std::cos (angle) };
    EXPECT_LT (rendering.texts[7].box.getCentre().getDistanceFrom (zeroLabel), 2.0f);
    for (const auto& t : rendering.texts)
        EXPECT_TRUE (t.fits) << t.text;

    struct Case
    {
        int mode;
        const char* legend;
    };
    for (const auto& c : { Case { 0, "INPUT" }, Case { 1, "GAIN" }, Case { 2, "OUTPUT" }, Case { 7, "OUTPUT" } })
    {
        meter.mode = c.mode;
        EXPECT_EQ (texts (meter), std::vector<juce::String> { c.legend }) << c.mode;
    }
}

// The needle points where its position says: at 0.5 straight up from the pivot.
TEST (VuMeter, NeedlePointsAtItsPosition)
{
    VuMeter meter;
    meter.setSize (meterWidth, meterHeight);
    const auto innerH = meterHeight - 26.0f;
    const auto cx = (meterWidth - 26.0f) / 2.0f + 13.0f;
    const auto probeY = juce::roundToInt (13.0f + 1.24f * innerH - 0.85f * 0.94f * innerH); // well up the needle

    const auto darkness = [&] (double position)
    {
        constexpr float scale = 4.0f; // the needle is about a unit wide there: four pixels
        meter.needlePosition = position;
        return test::renderComponent (meter, scale)
            .image.getPixelAt (juce::roundToInt (cx * scale) - 1, probeY * (int) scale)
            .getPerceivedBrightness();
    };

    EXPECT_LT (darkness (0.5), 0.25f);
    EXPECT_GT (darkness (0.6), 0.5f);
}

// Face and glass are rendered once per size and pixel scale: repaints reuse them; a scale change of more
// than 0.01 or a resize renders them again.
TEST (VuMeter, LayersAreRenderedOncePerSizeAndScale)
{
    VuMeter meter;
    meter.setSize (meterWidth, meterHeight);
    EXPECT_TRUE (meter.getFaceImage().isNull());

    test::renderComponent (meter, 1.0f);
    const auto* face = meter.getFaceImage().getPixelData();
    const auto* glass = meter.getGlassImage().getPixelData();
    ASSERT_NE (face, nullptr);
    ASSERT_NE (glass, nullptr);

    for (const auto position : { 0.2, 0.7, 1.0 })
    {
        meter.needlePosition = position;
        meter.lampLevel = (float) position;
        test::renderComponent (meter, 1.008f);
    }
    EXPECT_EQ (meter.getFaceImage().getPixelData(), face);
    EXPECT_EQ (meter.getGlassImage().getPixelData(), glass);

    test::renderComponent (meter, 1.5f);
    EXPECT_NE (meter.getFaceImage().getPixelData(), face);
    EXPECT_EQ (meter.getFaceImage().getWidth(), juce::roundToInt (meterWidth * 1.5f));
    EXPECT_FLOAT_EQ (meter.getImageScale(), 1.5f);

    meter.setSize (300, 170);
    EXPECT_TRUE (meter.getFaceImage().isNull());
    EXPECT_TRUE (meter.getGlassImage().isNull());
}

// The paper grain is the same on every render.
TEST (VuMeter, FaceIsTheSameOnEveryRender)
{
    VuMeter first, second;
    first.setSize (meterWidth, meterHeight);
    second.setSize (meterWidth, meterHeight);
    test::renderComponent (first, 1.0f);
    test::renderComponent (second, 1.0f);
    const juce::Image::BitmapData a (first.getFaceImage(), juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (second.getFaceImage(), juce::Image::BitmapData::readOnly);
    ASSERT_EQ (a.height, b.height);
    for (int y = 0; y < a.height; ++y)
        ASSERT_EQ (std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (std::size_t) a.lineStride), 0) << y;
}

TEST (VuMeter, Snapshots)
{
    struct State
    {
        const char* name;
        int mode;
        double position;
        float lamp;
    };
    const State states[] = { { "gain", VuMeter::modeGain, 0.5, 1.0f },
        { "input", VuMeter::modeInput, VuMeter::vuScalePosition (0.0), 1.0f },
        { "output-pinned", VuMeter::modeOutput, 1.06, 0.98f } };

    for (const auto scale : { 1.0f, 2.0f })
        for (const auto& state : states)
        {
            VuMeter meter;
            meter.setSize (meterWidth, meterHeight);
            meter.mode = state.mode;
            meter.needlePosition = state.position;
            meter.lampLevel = state.lamp;
            EXPECT_TRUE (test::writeSnapshot (test::renderComponent (meter, scale).image,
                juce::String ("vu-meter-") + state.name + "-" + juce::String ((int) scale) + "x")
                             .isEmpty());
        }
}
} // namespace qln::ui

namespace qln::ui
{
// A frame repaints only the strip the needle swept: every pixel that differs between the meter before and
// after a move lies inside that area, and the area is a small part of the face for a small move.
TEST (VuMeter, NeedleRepaintAreaHoldsEveryChangedPixel)
{
    struct Move
    {
        double from, to;
    };
    const Move moves[] = { { 0.5, 0.52 }, { 0.1, 0.13 }, { 0.97, 1.06 }, { -0.03, 0.02 }, { 0.3, 0.7 },
        { 0.75, 0.74 } };

    for (const auto scale : { 1.0f, 2.0f })
    {
        VuMeter meter;
        meter.setSize (meterWidth, meterHeight);

        for (const auto& move : moves)
        {
            SCOPED_TRACE (juce::String (move.from) + " to " + juce::String (move.to) + " at " + juce::String (scale));
            meter.needlePosition = move.from;
            const auto before = test::renderComponent (meter, scale).image;
            meter.needlePosition = move.to;
            const auto after = test::renderComponent (meter, scale).image;
            const auto area = meter.needleRepaintArea (move.from);

            int changed = 0, outside = 0;
            for (int y = 0; y < after.getHeight(); ++y)
                for (int x = 0; x < after.getWidth(); ++x)
                    if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                    {
                        ++changed;
                        if (! area.containsPoint (
                                juce::Point<int> ((int) ((float) x / scale), (int) ((float) y / scale))))
                            ++outside;
                    }

            EXPECT_GT (changed, 0);
            EXPECT_EQ (outside, 0);
            if (std::abs (move.to - move.from) < 0.05)
            {
                EXPECT_LT (area.getBounds().getWidth() * 3, meterWidth) << "a sliver, not the face";
            }
        }
    }
}
} // namespace qln::ui
