/*
 * Tests the lever toggle bound to the zone parameter of a test processor, with a host recorder
 * counting gestures and changes per parameter index. Clicks must flip the parameter as one
 * gesture, parameter changes must move and repaint the lever, and its painting is checked by where
 * the ink lies and by snapshots at two scales.
 */
#include "ui/BatToggle.h"
#include "WidgetTesting.h"
#include "processor/LayoutProcessor.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

namespace qln::ui
{
namespace
{
struct BatToggleOnZone : ::testing::Test
{
    // With 60 by 90 bounds, the point the tests click, 30, 45, is the centre.
    BatToggleOnZone() { toggle.setBounds (0, 0, 60, 90); }

    float value() { return processor.plainValue (parameterIds::zone); }
    int zoneIndex() { return processor.parameter (parameterIds::zone).getParameterIndex(); }

    qln::test::LayoutProcessor processor;
    qln::test::HostRecorder host { processor };
    BatToggle toggle { processor.parameter (parameterIds::zone) };
};

/** Rows of the image with ink above and below the centre: where the lever points. */
std::pair<int, int> inkAboveAndBelow (const juce::Image& image)
{
    const auto ink = test::inkBounds (image, 128);
    // Distances from the vertical centre to the top and to the bottom of the ink: in a 90-pixel
    // image with ink from row 10 to row 60, that is 35 above and 15 below.
    return { image.getHeight() / 2 - ink.getY(), ink.getBottom() - image.getHeight() / 2 };
}
} // namespace

// Each click flips the parameter as one gesture; the lever shows the parameter, not a state of its own.
TEST_F (BatToggleOnZone, EachClickFlipsTheParameterAsOneGesture)
{
    ASSERT_FLOAT_EQ (value(), 0.0f);
    EXPECT_TRUE (toggle.isUp());

    for (const auto expected : { 1.0f, 0.0f, 1.0f })
    {
        // Cleared each round, so every click must count exactly one begin, one end and one change.
        host.clear();
        test::click (toggle, { 30.0f, 45.0f });
        EXPECT_FLOAT_EQ (value(), expected);
        EXPECT_EQ (toggle.isUp(), expected < 0.5f);
        EXPECT_EQ (host.gestureBegins[zoneIndex()], 1);
        EXPECT_EQ (host.gestureEnds[zoneIndex()], 1);
        EXPECT_EQ (host.totalChanges(), 1);
    }
}

TEST_F (BatToggleOnZone, FollowsTheParameterAndRepaintsOnlyWhenItFlips)
{
    const auto repaints = test::countRepaints (toggle);

    processor.setPlainValue (parameterIds::zone, 1.0f);
    EXPECT_FALSE (toggle.isUp());
    EXPECT_EQ (*repaints, 1);

    processor.setPlainValue (parameterIds::zone, 1.0f); // no change, no repaint
    EXPECT_EQ (*repaints, 1);

    processor.setPlainValue (parameterIds::zone, 0.0f);
    EXPECT_TRUE (toggle.isUp());
    EXPECT_EQ (*repaints, 2);
    test::stopCounting (toggle);
}

TEST_F (BatToggleOnZone, PaintsTheLeverWhereItPoints)
{
    const auto [upAbove, upBelow] = inkAboveAndBelow (test::renderComponent (toggle, 1.0f).image);
    processor.setPlainValue (parameterIds::zone, 1.0f);
    const auto [downAbove, downBelow] = inkAboveAndBelow (test::renderComponent (toggle, 1.0f).image);

    // Up means more ink above the centre than below, by over 5 pixels; down means the reverse.
    EXPECT_GT (upAbove, upBelow + 5);
    EXPECT_GT (downBelow, downAbove + 5);
}

TEST_F (BatToggleOnZone, Snapshots)
{
    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto rendering = test::renderPainting (120, 90, scale,
            [&] (juce::Graphics& g)
            {
                g.fillAll (juce::Colour (0xff1b1c1f));
                for (const auto on : { 0.0f, 1.0f })
                {
                    processor.setPlainValue (parameterIds::zone, on);
                    const juce::Graphics::ScopedSaveState saved (g);
                    // Off is painted at the left and on is shifted 60 pixels right on the 120-wide
                    // canvas; the saved state limits each shift to its own lever.
                    g.addTransform (juce::AffineTransform::translation (on * 60.0f, 0.0f));
                    toggle.paintEntireComponent (g, true);
                }
            });
        EXPECT_TRUE (
            test::writeSnapshot (rendering.image, "lever-toggle-" + juce::String (juce::roundToInt (scale)) + "x")
                .isEmpty());
    }
}
} // namespace qln::ui
