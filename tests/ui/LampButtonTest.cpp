/*
 * Tests a lamp key bound to the delta parameter: which points take clicks, how a click toggles the
 * parameter and reports itself to the host, how the key follows outside changes to the parameter,
 * and how it paints. The fixture's processor owns the parameter, its host recorder counts gesture
 * begins and ends per parameter index, and the lamp is built on that same parameter, so each test
 * reads the outcome of a click from all three. The `press` helper pairs a down with an up and
 * checks the pressed state in between. Snapshot tests write images to be looked at rather than
 * compared.
 */
#include "ui/LampButton.h"
#include "WidgetTesting.h"
#include "processor/LayoutProcessor.h"
#include "ui/Palette.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

namespace qln::ui
{
namespace
{
constexpr int keyWidth = 98, keyHeight = 62; // a lens of 62 x 26 inside the 18-unit glow margin

// A 98 x 62 lamp on a fresh processor whose delta starts at 0, with every `onClick` counted in
// `clicks`.
struct LampOnDelta : ::testing::Test
{
    LampOnDelta()
    {
        lamp.setBounds (0, 0, keyWidth, keyHeight);
        lamp.onClick = [this] { ++clicks; };
    }

    float value() { return processor.plainValue (parameterIds::delta); }
    int deltaIndex() { return processor.parameter (parameterIds::delta).getParameterIndex(); }

    // Sends one left-button press and its release, and checks the key is held only between them;
    // whether the release toggles depends on `up` lying inside the hit area.
    void press (juce::Point<float> down, juce::Point<float> up)
    {
        lamp.mouseDown (test::mouseEvent (lamp, down, juce::ModifierKeys::leftButtonModifier));
        EXPECT_TRUE (lamp.isPressed());
        // The release event is built with the press point as its third argument.
        lamp.mouseUp (test::mouseEvent (lamp, up, down));
        EXPECT_FALSE (lamp.isPressed());
    }

    // Declared before `host` and `lamp`, which take it in their initialisers; members are built in
    // declaration order, so moving it below them would hand them an unbuilt processor.
    qln::test::LayoutProcessor processor;
    qln::test::HostRecorder host { processor };
    LampButton lamp { "DELTA", palette::accent, processor.parameter (parameterIds::delta) };
    int clicks = 0;
};
} // namespace

// The bezel's three units around the lens take clicks; the glow margin beyond it does not.
TEST_F (LampOnDelta, TakesClicksOnTheLensAndItsBezelOnly)
{
    // 98 - 36 = 62 and 62 - 36 = 26, so the lens spans x 18..79 and y 18..43.
    const auto lensWidth = keyWidth - 36, lensHeight = keyHeight - 36;
    // Lens start 18 less a 3-unit bezel gives 15; 15 + 62 + 6 = 83 and 15 + 26 + 6 = 47, so hits
    // lie in x 15..82 and y 15..46.
    const auto right = 15 + lensWidth + 6, bottom = 15 + lensHeight + 6; // first columns and rows outside
    struct Case
    {
        int x, y;
        bool hits;
    };
    // Each edge is probed on both sides of its boundary; (0, 0) and (97, 61) are in the glow
    // margin and must miss.
    const Case cases[] = { { 15, 15, true }, { 14, 30, false }, { 30, 14, false }, { right - 1, 30, true },
        { right, 30, false }, { 30, bottom - 1, true }, { 30, bottom, false }, { right - 1, bottom - 1, true },
        { keyWidth / 2, keyHeight / 2, true }, { 0, 0, false }, { keyWidth - 1, keyHeight - 1, false } };

    for (const auto& c : cases)
        EXPECT_EQ (lamp.hitTest (c.x, c.y), c.hits) << c.x << ", " << c.y;
}

// Two clicks return the parameter to where it was; each is one gesture and one onClick.
TEST_F (LampOnDelta, BoundLampTogglesItsParameter)
{
    const juce::Point<float> middle { keyWidth / 2.0f, keyHeight / 2.0f };

    // Delta starts at 0, so the first click sets it to 1 and the second returns it to 0.
    press (middle, middle);
    EXPECT_FLOAT_EQ (value(), 1.0f);
    EXPECT_TRUE (lamp.on);
    EXPECT_EQ (clicks, 1);

    press (middle, middle);
    EXPECT_FLOAT_EQ (value(), 0.0f);
    EXPECT_FALSE (lamp.on);
    EXPECT_EQ (clicks, 2);
    // Each click is expected to open and close exactly one gesture on the delta index, so two
    // clicks give two of each.
    EXPECT_EQ (host.gestureBegins[deltaIndex()], 2);
    EXPECT_EQ (host.gestureEnds[deltaIndex()], 2);
}

// Pressing and then leaving the key before letting go only lets it up.
TEST_F (LampOnDelta, ReleaseOutsideChangesNothing)
{
    // The release at (5, 5) falls in the glow margin, which `hitTest` rejects, so the press ends
    // without a toggle, a gesture or a click.
    press ({ keyWidth / 2.0f, keyHeight / 2.0f }, { 5.0f, 5.0f });
    EXPECT_FLOAT_EQ (value(), 0.0f);
    EXPECT_FALSE (lamp.on);
    EXPECT_EQ (clicks, 0);
    EXPECT_EQ (host.totalGestures(), 0);
}

TEST_F (LampOnDelta, FollowsItsParameterAndRepaintsOnlyWhenItSwitches)
{
    const auto repaints = test::countRepaints (lamp);
    // Changing the parameter from the processor side, not by clicking, must still switch the lamp
    // on and repaint it once.
    processor.setPlainValue (parameterIds::delta, 1.0f);
    EXPECT_TRUE (lamp.on);
    EXPECT_EQ (*repaints, 1);
    // Setting the value it already has is not a switch, so the count stays at 1.
    processor.setPlainValue (parameterIds::delta, 1.0f);
    EXPECT_EQ (*repaints, 1);
    test::stopCounting (lamp);
}

// An unbound key leaves `on` to its owner and only reports the click.
TEST (LampButton, UnboundKeyOnlyReportsTheClick)
{
    // Built without a parameter, so a click has nothing to toggle.
    LampButton key ("TUBE", palette::accent);
    key.setBounds (0, 0, keyWidth, keyHeight);
    int clicks = 0;
    key.onClick = [&clicks] { ++clicks; };

    test::click (key, { keyWidth / 2.0f, keyHeight / 2.0f });
    EXPECT_EQ (clicks, 1);
    EXPECT_FALSE (key.on);
}

// The label is printed on the lens (moved down by one while pressed); the lens only lights while on.
TEST_F (LampOnDelta, PrintsItsLabelOnTheLensAndLightsWhileOn)
{
    const auto brightness = [this]
    {
        const auto image = test::renderComponent (lamp, 1.0f).image;
        // y 20 is two units below the lens' top edge at 18, above the label.
        return image.getPixelAt (keyWidth / 2, 20).getPerceivedBrightness(); // the top of the lens, clear of the label
    };

    const auto off = test::renderComponent (lamp, 1.0f);
    ASSERT_EQ (off.texts.size(), 1u);
    EXPECT_EQ (off.texts[0].text, "DELTA");
    // The lens rectangle worked out above: 18 in from the key's corner, 62 x 26.
    EXPECT_TRUE (
        juce::Rectangle<float> (18.0f, 18.0f, keyWidth - 36.0f, keyHeight - 36.0f).contains (off.texts[0].box));

    // The press lands inside the lens; the release at (0, 0) is outside, so `on` stays false and
    // the dark sample below is taken with the lamp off.
    lamp.mouseDown (test::mouseEvent (lamp, { 40.0f, 30.0f }, juce::ModifierKeys::leftButtonModifier));
    const auto pressed = test::renderComponent (lamp, 1.0f);
    ASSERT_EQ (pressed.texts.size(), 1u);
    EXPECT_FLOAT_EQ (pressed.texts[0].box.getY(), off.texts[0].box.getY() + 1.0f);
    lamp.mouseUp (test::mouseEvent (lamp, { 0.0f, 0.0f }, { 40.0f, 30.0f }));

    const auto dark = brightness();
    // Set directly rather than by clicking so `glow` can be stepped by itself.
    lamp.on = true;
    lamp.glow = 1.0f;
    const auto lit = brightness();
    lamp.glow = 0.5f;
    const auto half = brightness();
    EXPECT_GT (lit, half);
    EXPECT_GT (half, dark);
}

TEST_F (LampOnDelta, Snapshots)
{
    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto rendering = test::renderPainting (4 * keyWidth, keyHeight, scale,
            [&] (juce::Graphics& g)
            {
                g.fillAll (juce::Colour (0xff1b1c1f));
                struct State
                {
                    bool on;
                    float glow;
                    bool pressed;
                };
                // Off; on at full glow; on past full at 1.2; and on, half-lit and held down.
                const State states[] = { { false, 1.0f, false }, { true, 1.0f, false }, { true, 1.2f, false },
                    { true, 0.6f, true } };
                int i = 0;
                for (const auto& s : states)
                {
                    lamp.on = s.on;
                    lamp.glow = s.glow;
                    // Only the last state presses the key; it stays held until the release after
                    // painting, which lands outside and so does not toggle.
                    if (s.pressed)
                        lamp.mouseDown (
                            test::mouseEvent (lamp, { 40.0f, 30.0f }, juce::ModifierKeys::leftButtonModifier));
                    // Restores the transform after each key; without it the absolute offsets i *
                    // 98 would add up, putting the third key at 294 instead of 196.
                    const juce::Graphics::ScopedSaveState saved (g);
                    g.addTransform (juce::AffineTransform::translation (static_cast<float> (i++ * keyWidth), 0.0f));
                    lamp.paintEntireComponent (g, true);
                }
            });
        lamp.mouseUp (test::mouseEvent (lamp, { 0.0f, 0.0f }, { 40.0f, 30.0f }));
        // `writeSnapshot` returns an empty string on success.
        EXPECT_TRUE (test::writeSnapshot (rendering.image, "lamp-keys-" + juce::String (juce::roundToInt (scale)) + "x")
                         .isEmpty());
    }
}
} // namespace qln::ui
