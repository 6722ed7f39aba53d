#include "ui/Knob.h"
#include "WidgetTesting.h"
#include "processor/LayoutProcessor.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qln::ui
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr int side = 200;
const juce::Point<float> centre { side / 2.0f, side / 2.0f };
const float knobRadius = side * 0.5f * 0.66f;

/** A knob on "target" (-40 .. -6 LUFS in steps of 0.1) of the real parameters, with the host's view of them. */
struct KnobOnTarget : ::testing::Test
{
    explicit KnobOnTarget (int variant = 0)
        : knob (processor.parameters, parameterIds::target, variant)
    {
        knob.setBounds (0, 0, side, side);
    }

    float value() { return processor.plainValue (parameterIds::target); }
    int targetIndex() { return processor.parameter (parameterIds::target).getParameterIndex(); }

    /** A drag from the centre through `offsets`, mouse down to mouse up, with `modifiers` held. */
    void drag (std::initializer_list<juce::Point<float>> offsets, juce::ModifierKeys modifiers = {})
    {
        const auto held = modifiers.withFlags (juce::ModifierKeys::leftButtonModifier);
        knob.mouseDown (test::mouseEvent (knob, centre, held));
        for (const auto offset : offsets)
            knob.mouseDrag (test::mouseEvent (knob, centre + offset, centre, held));
        knob.mouseUp (test::mouseEvent (knob, centre + *std::prev (offsets.end()), centre, modifiers));
    }

    qln::test::LayoutProcessor processor;
    qln::test::HostRecorder host { processor };
    Knob knob;
};

struct SmallKnobOnTarget : KnobOnTarget
{
    SmallKnobOnTarget()
        : KnobOnTarget (1)
    {
    }
};

/** The value a linear drag of `pixels` from the default reaches: the default's share of the range plus
    pixels over the full-range distance. */
float afterLinearDrag (juce::RangedAudioParameter& parameter, float pixels, float fullRangePixels)
{
    const auto start = parameter.getDefaultValue();
    return parameter.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, start + pixels / fullRangePixels));
}

constexpr float stepTolerance = 0.05f; // half of the parameter's 0.1 step: drags snap to it
} // namespace

TEST_F (KnobOnTarget, FollowsItsParameterThroughTheAttachment)
{
    auto& parameter = processor.parameter (parameterIds::target);
    EXPECT_EQ (knob.getMinimum(), -40.0);
    EXPECT_EQ (knob.getMaximum(), -6.0);
    EXPECT_FLOAT_EQ (static_cast<float> (knob.getValue()), parameter.convertFrom0to1 (parameter.getDefaultValue()));
    EXPECT_EQ (knob.getDoubleClickReturnValue(), parameter.convertFrom0to1 (parameter.getDefaultValue()));

    processor.setPlainValue (parameterIds::target, -30.0f);
    EXPECT_FLOAT_EQ (static_cast<float> (knob.getValue()), -30.0f);
}

// The pointer sweeps 270 degrees, from 7:30 at the minimum to 4:30 at the maximum.
TEST_F (KnobOnTarget, AngleRunsFromSevenThirtyToFourThirty)
{
    struct Case
    {
        float value;
        float angle;
    };
    const Case cases[] = { { -40.0f, -0.75f * pi }, { -6.0f, 0.75f * pi }, { -23.0f, 0.0f }, { -31.5f, -0.375f * pi } };

    for (const auto& c : cases)
    {
        processor.setPlainValue (parameterIds::target, c.value);
        EXPECT_NEAR (knob.valueToAngle(), c.angle, 1e-5) << c.value;
    }
}

// Clicks count up to 1.3 knob radii from the centre; further out they reach what lies behind.
TEST_F (KnobOnTarget, TakesClicksWithinOnePointThreeRadii)
{
    const auto reach = 1.3f * knobRadius;
    const juce::Point<int> directions[] = { { 1, 0 }, { 0, -1 }, { -1, 0 }, { 0, 1 }, { 1, 1 }, { -1, -1 }, { 2, -1 } };
    const juce::Point<int> middle { side / 2, side / 2 };

    EXPECT_TRUE (knob.hitTest (middle.x, middle.y));

    for (const auto d : directions)
    {
        // The last whole multiple of the direction inside the reach hits; the next one misses.
        const auto steps = static_cast<int> (std::floor (reach / d.toFloat().getDistanceFromOrigin()));
        const auto in = middle + d * steps, out = middle + d * (steps + 1);
        EXPECT_TRUE (knob.hitTest (in.x, in.y)) << in.toString() << " within " << reach;
        EXPECT_FALSE (knob.hitTest (out.x, out.y)) << out.toString() << " beyond " << reach;
    }

    // In a parent: 1.25 radii out the knob takes the click, 1.35 radii out the component behind it does.
    juce::Component parent, behind;
    parent.setBounds (0, 0, side, side);
    parent.setVisible (true);
    behind.setBounds (0, 0, side, side);
    parent.addAndMakeVisible (behind);
    parent.addAndMakeVisible (knob);
    const auto near = centre + juce::Point<float> (1.25f * knobRadius, 0.0f);
    const auto far = centre + juce::Point<float> (1.35f * knobRadius, 0.0f);
    EXPECT_EQ (parent.getComponentAt (near.roundToInt()), &knob);
    EXPECT_EQ (parent.getComponentAt (far.roundToInt()), &behind);
    parent.removeAllChildren();
}

// Double-click and Alt-click return to the default, each as one gesture the host sees.
TEST_F (KnobOnTarget, DoubleClickAndAltClickReturnToTheDefaultAsOneGesture)
{
    auto& parameter = processor.parameter (parameterIds::target);
    const auto defaultValue = parameter.convertFrom0to1 (parameter.getDefaultValue());

    for (const auto how : { "double-click", "Alt-click" })
    {
        processor.setPlainValue (parameterIds::target, -35.0f);
        host.clear();

        if (juce::String (how) == "double-click")
            knob.mouseDoubleClick (test::mouseEvent (knob, centre, {}, 2));
        else
            test::click (knob, centre, juce::ModifierKeys::altModifier);

        EXPECT_FLOAT_EQ (value(), defaultValue) << how;
        EXPECT_EQ (host.gestureBegins[targetIndex()], 1) << how;
        EXPECT_EQ (host.gestureEnds[targetIndex()], 1) << how;
        EXPECT_EQ (host.totalGestures(), 1) << how;
    }
}

// A plain drag is linear: 320 pixels right or up cover the whole range of the large knob.
TEST_F (KnobOnTarget, LinearDragCoversTheRangeInThreeHundredTwentyPixels)
{
    auto& parameter = processor.parameter (parameterIds::target);
    struct Case
    {
        const char* what;
        juce::Point<float> offset;
        float pixels;
    };
    const Case cases[] = { { "right", { 32.0f, 0.0f }, 32.0f }, { "up", { 0.0f, -32.0f }, 32.0f },
        { "left", { -64.0f, 0.0f }, -64.0f }, { "right and down cancel", { 20.0f, 20.0f }, 0.0f },
        { "past the end", { 400.0f, 0.0f }, 400.0f } };

    for (const auto& c : cases)
    {
        processor.setPlainValue (parameterIds::target, parameter.convertFrom0to1 (parameter.getDefaultValue()));
        host.clear();
        drag ({ c.offset * 0.5f, c.offset });
        EXPECT_NEAR (value(), afterLinearDrag (parameter, c.pixels, 320.0f), stepTolerance) << c.what;
        EXPECT_EQ (host.gestureBegins[targetIndex()], 1) << c.what << ": the whole drag is one gesture";
        EXPECT_EQ (host.gestureEnds[targetIndex()], 1) << c.what;
    }
}

TEST_F (SmallKnobOnTarget, SmallKnobCoversTheRangeInTwoHundredFortyPixels)
{
    drag ({ { 24.0f, 0.0f } });
    EXPECT_NEAR (value(), afterLinearDrag (processor.parameter (parameterIds::target), 24.0f, 240.0f), stepTolerance);
}

// With Ctrl held the drag is velocity-based: slow one-pixel moves stay below its threshold and leave the
// value alone, where a plain drag adds them up; a fast move goes a shorter way than the linear one.
TEST_F (KnobOnTarget, CtrlDragIsVelocityBased)
{
    auto& parameter = processor.parameter (parameterIds::target);
    const auto reset = [&]
    { processor.setPlainValue (parameterIds::target, parameter.convertFrom0to1 (parameter.getDefaultValue())); };
    constexpr int slowSteps = 30;

    const auto slowDrag = [&] (juce::ModifierKeys modifiers)
    {
        reset();
        const auto held = modifiers.withFlags (juce::ModifierKeys::leftButtonModifier);
        knob.mouseDown (test::mouseEvent (knob, centre, held));
        for (int i = 1; i <= slowSteps; ++i)
            knob.mouseDrag (
                test::mouseEvent (knob, centre + juce::Point<float> (static_cast<float> (i), 0.0f), centre, held));
        knob.mouseUp (test::mouseEvent (knob, centre + juce::Point<float> (slowSteps, 0.0f), centre, modifiers));
        return value();
    };

    const auto defaultValue = parameter.convertFrom0to1 (parameter.getDefaultValue());
    EXPECT_NEAR (slowDrag ({}), afterLinearDrag (parameter, slowSteps, 320.0f), stepTolerance);
    EXPECT_NEAR (slowDrag (juce::ModifierKeys::ctrlModifier), defaultValue, stepTolerance);

    reset();
    drag ({ { 100.0f, 0.0f } }, juce::ModifierKeys::ctrlModifier);
    const auto fast = value();
    EXPECT_GT (fast, defaultValue + stepTolerance) << "a fast Ctrl-drag still moves";
    EXPECT_LT (fast, afterLinearDrag (parameter, 100.0f, 320.0f) - stepTolerance) << "but less than the linear drag";
}

// The pointer of the small knob points at the value's angle; a dimmed knob is darker.
TEST_F (SmallKnobOnTarget, SmallKnobPointsAtItsValueAndDims)
{
    const auto darkness = [] (juce::Colour c) { return 1.0f - c.getPerceivedBrightness(); };

    // The pointer line is dark on the light face: the same spot is darker with the knob pointing there
    // than with it turned away. (Towards 7:30 the brushed face is in shadow itself, so the spots are
    // taken where it catches the light.)
    const auto pixelOnPointer = [&] (float pointAt, float turnTo)
    {
        processor.setPlainValue (parameterIds::target, pointAt);
        const auto angle = knob.valueToAngle();
        const auto spot = centre + juce::Point<float> (std::sin (angle), -std::cos (angle)) * (0.5f * knobRadius);
        processor.setPlainValue (parameterIds::target, turnTo);
        return test::renderComponent (knob, 1.0f).image.getPixelAt ((int) spot.x, (int) spot.y);
    };
    const std::pair<float, float> pairs[] = { { -31.5f, -6.0f }, { -23.0f, -40.0f }, { -6.0f, -23.0f } };

    for (const auto& [value, elsewhere] : pairs)
        EXPECT_GT (darkness (pixelOnPointer (value, value)), darkness (pixelOnPointer (value, elsewhere)) + 0.2f)
            << "value " << value;

    const auto lit = test::renderComponent (knob, 1.0f).image.getPixelAt ((int) centre.x - 20, (int) centre.y - 20);
    knob.dimmed = true;
    const auto dim = test::renderComponent (knob, 1.0f).image.getPixelAt ((int) centre.x - 20, (int) centre.y - 20);
    EXPECT_LT (dim.getPerceivedBrightness(), lit.getPerceivedBrightness());
}

// Looked at, not compared: both variants at the ends and in the middle, lit and dimmed.
TEST_F (KnobOnTarget, Snapshots)
{
    Knob small (processor.parameters, parameterIds::mix, 1);
    small.setBounds (0, 0, 80, 80);
    knob.setBounds (0, 0, 110, 110);
    const float shares[] = { 0.0f, 0.5f, 1.0f };

    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto rendering = test::renderPainting (6 * 110, 110 + 80, scale,
            [&] (juce::Graphics& g)
            {
                g.fillAll (juce::Colour (0xff1b1c1f));
                for (int row = 0; row < 2; ++row)
                {
                    auto& k = row == 0 ? knob : small;
                    for (int i = 0; i < 6; ++i)
                    {
                        k.setValue (k.proportionOfLengthToValue (shares[i % 3]), juce::dontSendNotification);
                        k.dimmed = i >= 3;
                        const juce::Graphics::ScopedSaveState saved (g);
                        g.addTransform (juce::AffineTransform::translation (
                            static_cast<float> (i * 110), static_cast<float> (row * 110)));
                        k.paintEntireComponent (g, true);
                    }
                }
            });
        EXPECT_TRUE (
            test::writeSnapshot (rendering.image, "knobs-" + juce::String (juce::roundToInt (scale)) + "x").isEmpty());
    }
}
} // namespace qln::ui
