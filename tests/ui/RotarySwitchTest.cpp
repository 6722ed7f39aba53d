#include "ui/RotarySwitch.h"
#include "WidgetTesting.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qln::ui
{
namespace
{
constexpr int side = 100;
const juce::Point<float> centre { side / 2.0f, side / 2.0f };

/** A three-position switch (-0.6, 0 and 0.6 rad) that records what it reports. */
struct ThreeWaySwitch : ::testing::Test
{
    ThreeWaySwitch()
    {
        rotary.setBounds (0, 0, side, side);
        rotary.onChange = [this] (int index) { reported.push_back (index); };
    }

    /** A point `radius` from the centre at `angle` (radians clockwise from 12 o'clock). */
    static juce::Point<float> at (float angle, float radius)
    {
        return centre + juce::Point<float> (std::sin (angle), -std::cos (angle)) * radius;
    }

    RotarySwitch rotary { { -0.6f, 0.0f, 0.6f } };
    std::vector<int> reported;
};
} // namespace

// Clicks on the hub step round; clicks further out pick the detent nearest their angle.
TEST_F (ThreeWaySwitch, ClicksStepOrPointAtADetent)
{
    struct Case
    {
        const char* what;
        juce::Point<float> where;
        int expected;
    };
    const auto hubReach = 0.2f * side;
    const Case cases[] = {
        { "hub: 0 -> 1", centre, 1 },
        { "hub: 1 -> 2", centre + juce::Point<float> (hubReach - 1.0f, 0.0f), 2 },
        { "hub: 2 -> 0, wrapping", centre + juce::Point<float> (0.0f, hubReach - 1.0f), 0 },
        { "straight above", at (0.0f, 40.0f), 1 },
        { "right of above", at (0.5f, 40.0f), 2 },
        { "at 3 o'clock, past the last detent", at (1.57f, 40.0f), 2 },
        { "at 9 o'clock", at (-1.57f, 40.0f), 0 },
        { "just outside the hub, above", centre + juce::Point<float> (0.0f, -hubReach), 1 },
    };

    for (const auto& c : cases)
    {
        reported.clear();
        const auto before = rotary.getIndex();
        test::click (rotary, c.where);
        EXPECT_EQ (rotary.getIndex(), c.expected) << c.what;
        EXPECT_EQ (reported, before == c.expected ? std::vector<int> {} : std::vector<int> { c.expected }) << c.what;
    }
}

// A click straight between two detents takes the lower one.
TEST (RotarySwitch, TieGoesToTheLowerIndex)
{
    RotarySwitch rotary ({ -0.5f, 0.5f });
    rotary.setBounds (0, 0, side, side);
    rotary.setIndex (1, false);
    test::click (rotary, centre + juce::Point<float> (0.0f, -40.0f));
    EXPECT_EQ (rotary.getIndex(), 0);
}

// Dragging right or up turns one position per 24 pixels from where the drag started, stopping at the ends.
TEST_F (ThreeWaySwitch, DragsTurnOnePositionPerTwentyFourPixels)
{
    const auto start = at (-0.6f, 40.0f); // on detent 0, so the mouse-down itself changes nothing
    const auto held = juce::ModifierKeys::leftButtonModifier;
    rotary.mouseDown (test::mouseEvent (rotary, start, held));
    ASSERT_EQ (rotary.getIndex(), 0);

    struct Step
    {
        juce::Point<float> offset;
        int expected;
    };
    const Step steps[] = { { { 23.0f, 0.0f }, 0 }, { { 24.0f, 0.0f }, 1 }, { { 48.0f, 0.0f }, 2 },
        { { 148.0f, 0.0f }, 2 }, { { 0.0f, -30.0f }, 1 }, { { 24.0f, 24.0f }, 1 } /* no whole step: stays */,
        { { -60.0f, 0.0f }, 0 } };

    for (const auto& s : steps)
    {
        rotary.mouseDrag (test::mouseEvent (rotary, start + s.offset, start, held));
        EXPECT_EQ (rotary.getIndex(), s.expected) << s.offset.toString();
    }

    EXPECT_EQ (reported, (std::vector<int> { 1, 2, 1, 0 })) << "one report per change";
}

TEST_F (ThreeWaySwitch, SetIndexClampsAndNotifiesOnlyWhenAsked)
{
    const auto repaints = test::countRepaints (rotary);

    rotary.setIndex (2, false);
    EXPECT_EQ (rotary.getIndex(), 2);
    EXPECT_EQ (*repaints, 1);
    EXPECT_TRUE (reported.empty());

    rotary.setIndex (99, true); // clamped to 2: no change
    EXPECT_EQ (*repaints, 1);
    EXPECT_TRUE (reported.empty());

    rotary.setIndex (-3, true);
    EXPECT_EQ (rotary.getIndex(), 0);
    EXPECT_EQ (*repaints, 2);
    EXPECT_EQ (reported, std::vector<int> { 0 });
    test::stopCounting (rotary);
}

// The light index line lies along the current detent's angle.
TEST_F (ThreeWaySwitch, PaintsTheIndexLineAtTheDetent)
{
    const auto r = 0.36f * side;

    for (int index = 0; index < 3; ++index)
    {
        rotary.setIndex (index, false);
        const auto image = test::renderComponent (rotary, 2.0f).image;

        for (int detent = 0; detent < 3; ++detent)
        {
            const auto spot = at (rotary.detents[static_cast<size_t> (detent)], 0.7f * r) * 2.0f;
            const auto brightness = image.getPixelAt ((int) spot.x, (int) spot.y).getPerceivedBrightness();
            if (detent == index)
                EXPECT_GT (brightness, 0.8f) << "index " << index;
            else
                EXPECT_LT (brightness, 0.4f) << "index " << index << ", detent " << detent;
        }
    }
}

TEST_F (ThreeWaySwitch, Snapshots)
{
    RotarySwitch meter ({ -0.8727f, 0.0f, 0.8727f });
    meter.setBounds (0, 0, 46, 46);

    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto rendering = test::renderPainting (3 * 60, 60, scale,
            [&] (juce::Graphics& g)
            {
                g.fillAll (juce::Colour (0xffc3c7cc));
                for (int i = 0; i < 3; ++i)
                {
                    meter.setIndex (i, false);
                    const juce::Graphics::ScopedSaveState saved (g);
                    g.addTransform (juce::AffineTransform::translation (static_cast<float> (i * 60 + 7), 7.0f));
                    meter.paintEntireComponent (g, true);
                }
            });
        EXPECT_TRUE (
            test::writeSnapshot (rendering.image, "rotary-switch-" + juce::String (juce::roundToInt (scale)) + "x")
                .isEmpty());
    }
}
} // namespace qln::ui
