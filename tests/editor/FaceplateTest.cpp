/*
 * Tests the faceplate's text helpers, panel geometry, child layout, parameter bindings, menus,
 * logo hit-testing, panel image caching and the fit of every drawn text. The first two tests call
 * free functions directly; the rest build a Faceplate over the fixture processor and drive it by
 * calls, synthetic clicks or rendering. Tests read and write parameters in plain units through the
 * fixture's plain and setPlain, then check the control, the readout or the processor. Logo clicks
 * work only after a render, since painting is what records where the logo sits.
 */
#include "editor/Faceplate.h"
#include "EditorTesting.h"
#include "processor/LayoutProcessor.h"
#include "processor/ParameterLayout.h"
#include "ui/Fonts.h"
#include "ui/TextConstants.h"
#include "ui/TextLine.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

namespace qln
{
namespace
{
namespace ids = parameterIds;
using ui::minusSign;

using test::expectTextsFitAndUseTheMinusSign;

// The Test base is constructed before ProcessorFixture, so the processor already exists when the
// constructor body builds the faceplate on it.
struct FaceplateTest : ::testing::Test, test::ProcessorFixture
{
    FaceplateTest() { faceplate = std::make_unique<Faceplate> (*processor); }
    // Resetting in the destructor body destroys the faceplate before the ProcessorFixture base, so
    // it never outlives the processor it was built on.
    ~FaceplateTest() override { faceplate.reset(); }

    std::unique_ptr<Faceplate> faceplate;
};

TEST (FaceplateText, OneDecimalAndFrequencyTexts)
{
    struct Case
    {
        float x;
        juce::String oneDecimal;
    };
    // Values that round to zero from either side come out as an unsigned "0.0". Negative results
    // use ui::minusSign rather than a hyphen. For example, -0.05 rounds away from zero to 0.1 and
    // gets the sign.
    const Case decimals[] = { { 0.04f, "0.0" }, { -0.04f, "0.0" }, { -18.0f, minusSign + "18.0" }, { 3.26f, "3.3" },
        { -0.05f, minusSign + "0.1" }, { 12.0f, "12.0" } };
    for (const auto& c : decimals)
        EXPECT_EQ (formatOneDecimal (c.x), c.oneDecimal) << c.x;

    struct FrequencyCase
    {
        float hz;
        const char* text;
    };
    // The change to kHz follows the rounded value, not the raw one: 999.4 shows as 999 Hz, but
    // 999.5 rounds to 1000 and becomes "1.00 kHz" with two decimals.
    const FrequencyCase frequencies[] = { { 200.0f, "200 Hz" }, { 999.4f, "999 Hz" }, { 999.5f, "1.00 kHz" },
        { 1500.0f, "1.50 kHz" }, { 100.0f, "100 Hz" } };
    for (const auto& c : frequencies)
        EXPECT_EQ (formatFrequency (c.hz), c.text) << c.hz;
}

// The six frames: five captions centred in their gaps, the zone's gap 16 units wider on the right, and
// the caption width measured in the embedded face.
TEST (FaceplateText, PanelSectionsAndTheirCaptionGaps)
{
    // The order is fixed: the five frames of the upper row from left to right, then the full-width
    // zone frame last.
    const auto sections = panelSections();
    ASSERT_EQ (sections.size(), 6u);

    struct Case
    {
        const char* caption;
        float left, right, top, bottom;
    };
    const Case cases[] = { { "LEVEL", 64, 300, 360, 494 }, { "COLOUR", 308, 542, 360, 494 },
        { "PRE-COMP", 550, 772, 360, 494 }, { "LATENCY", 780, 932, 360, 494 }, { "MONITOR", 940, 1094, 360, 494 },
        { "NO-LIFT ZONE", 64, 1094, 506, 596 } };

    for (std::size_t i = 0; i < sections.size(); ++i)
    {
        const auto& s = sections[i];
        const auto& c = cases[i];
        EXPECT_STREQ (s.caption, c.caption);
        EXPECT_EQ (juce::Rectangle<float> (s.left, s.top, s.right - s.left, s.bottom - s.top),
            juce::Rectangle<float> (c.left, c.top, c.right - c.left, c.bottom - c.top))
            << c.caption;

        // The expected caption width is the caption measured in Jost Bold 11.2 with 0.3 tracking,
        // plus 16 units.
        const auto font = ui::fonts::jostBold (11.2f);
        const auto w = ui::textWidth (c.caption, font, 0.3f) + 16.0f;
        EXPECT_FLOAT_EQ (captionWidth (c.caption), w);

        // Each caption plate is centred on its frame. For LEVEL the centre is (64 + 300) / 2 =
        // 182, so plateLeft is 182 - w / 2. For the zone, 579 is the midpoint of 64 and 1094.
        const auto centre = i < 5 ? (c.left + c.right) / 2.0f : 579.0f;
        EXPECT_FLOAT_EQ (s.plateLeft, centre - w / 2.0f) << c.caption;
        // Only the zone plate grows by 16 on its right side, which leaves the room the zone lamp
        // is later checked to sit in.
        EXPECT_FLOAT_EQ (s.plateRight, centre + w / 2.0f + (i < 5 ? 0.0f : 16.0f)) << c.caption;
    }
}

// Every child at its place on the 1160 x 960 panel. Numbers from the layout, rounded half to even as the
// framework rounds: the TUBE key's 373.5 becomes 374, TAPE's 400.5 becomes 400, a readout's 257.5 258.
TEST_F (FaceplateTest, ChildrenSitWhereTheLayoutPutsThem)
{
    auto& f = *faceplate;
    EXPECT_EQ (f.getBounds(), juce::Rectangle<int> (0, 0, 1160, 960));
    EXPECT_TRUE (f.isOpaque());

    struct Case
    {
        juce::Component* child;
        juce::Rectangle<int> bounds;
        const char* name;
    };
    // Large knobs in this table all come out 133 wide and small ones 55. Readouts follow dial
    // order, so index 4 is the TIGHT readout even though that dial's caption differs.
    const Case cases[] = {
        // Large knobs: side 88 / 0.66 = 133.33 centred on the dial; small ones 36 / 0.66 = 54.55.
        { &f.targetKnob, { 421, 123, 133, 133 }, "TARGET" },
        { &f.rangeKnob, { 557, 123, 133, 133 }, "RANGE" },
        { &f.speedKnob, { 693, 123, 133, 133 }, "SPEED" },
        { &f.floorKnob, { 829, 123, 133, 133 }, "FLOOR" },
        { &f.tightKnob, { 965, 123, 133, 133 }, "TIGHT" },
        { &f.inputKnob, { 85, 393, 55, 55 }, "INPUT" },
        { &f.outputKnob, { 155, 393, 55, 55 }, "OUTPUT" },
        { &f.mixKnob, { 225, 393, 55, 55 }, "MIX" },
        { &f.deEssKnob, { 329, 393, 55, 55 }, "DE-ESS" },
        { &f.characterKnob, { 399, 393, 55, 55 }, "CHARACTER" },
        { &f.thresholdKnob, { 627, 393, 55, 55 }, "THRESHOLD" },
        { &f.targetGrKnob, { 697, 393, 55, 55 }, "TARGET GR" },
        { &f.lookaheadKnob, { 857, 393, 55, 55 }, "LOOKAHEAD" },
        { &f.zoneAmountKnob, { 953, 528, 55, 55 }, "AMOUNT" },
        { f.readouts[0].get(), { 440, 258, 96, 21 }, "TARGET readout" },
        { f.readouts[1].get(), { 576, 258, 96, 21 }, "RANGE readout" },
        { f.readouts[2].get(), { 712, 258, 96, 21 }, "SPEED readout" },
        { f.readouts[3].get(), { 848, 258, 96, 21 }, "FLOOR readout" },
        { f.readouts[4].get(), { 984, 258, 96, 21 }, "TIGHT readout" },
        { f.readouts[5].get(), { 81, 457, 62, 18 }, "INPUT readout" },
        { f.readouts[6].get(), { 151, 457, 62, 18 }, "OUTPUT readout" },
        { f.readouts[7].get(), { 221, 457, 62, 18 }, "MIX readout" },
        { f.readouts[8].get(), { 325, 457, 62, 18 }, "DE-ESS readout" },
        { f.readouts[9].get(), { 395, 457, 62, 18 }, "CHARACTER readout" },
        { f.readouts[10].get(), { 623, 457, 62, 18 }, "THRESHOLD readout" },
        { f.readouts[11].get(), { 693, 457, 62, 18 }, "TARGET GR readout" },
        { f.readouts[12].get(), { 853, 457, 62, 18 }, "LOOKAHEAD readout" },
        { f.readouts[13].get(), { 1021, 546, 62, 18 }, "AMOUNT readout" },
        { &f.modeToggle, { 567, 385, 48, 70 }, "mode toggle" },
        { &f.latencyToggle, { 797, 385, 48, 70 }, "latency toggle" },
        { &f.bypassToggle, { 957, 385, 48, 70 }, "bypass toggle" },
        { &f.deltaKey, { 1000, 389, 98, 62 }, "DELTA" },
        { &f.learnKey, { 440, 291, 120, 62 }, "LEARN" },
        { &f.tubeKey, { 453, 374, 92, 53 }, "TUBE" },
        { &f.tapeKey, { 453, 400, 92, 53 }, "TAPE" },
        { &f.ironKey, { 453, 428, 92, 53 }, "IRON" },
        { &f.meterSwitch, { 127, 299, 46, 46 }, "METER" },
        { &f.vuMeter, { 66, 96, 340, 190 }, "VU meter" },
        { &f.activityLamp, { 352, 290, 64, 64 }, "ACTIVITY" },
        { &f.deEssLamp, { 369, 365, 26, 26 }, "de-ess lamp" },
        { &f.characterLamp, { 449, 365, 26, 26 }, "character lamp" },
        { &f.scopeView, { 82, 614, 996, 324 }, "scope" },
        { &f.zoneToggle, { 84, 523, 40, 56 }, "zone toggle" },
        { &f.zoneView, { 150, 512, 690, 82 }, "zone view" },
        { &f.zoneLowReadout, { 854, 529, 62, 18 }, "zone low" },
        { &f.zoneHighReadout, { 854, 569, 62, 18 }, "zone high" },
        { &f.presetBar, { 598, 20, 502, 42 }, "preset bar" },
        { &f.aboutOverlay, { 0, 0, 1160, 960 }, "about card" },
    };

    for (const auto& c : cases)
    {
        // Each child must be a direct child of the faceplate, not only at the right bounds.
        EXPECT_EQ (c.child->getBounds(), c.bounds) << c.name;
        EXPECT_EQ (c.child->getParentComponent(), &f) << c.name;
    }

    // The zone lamp: its centre 2 units right of the NO-LIFT ZONE caption box, inside the widened gap.
    const auto w = captionWidth ("NO-LIFT ZONE");
    // Subtracting 13, half the 26-unit lamp, puts the lamp's centre 2 units right of the zone
    // caption box's right edge. The result is rounded to an int as the layout places it.
    EXPECT_EQ (f.zoneLamp.getBounds(),
        juce::Rectangle<int> (juce::roundToInt (579.0f + w / 2.0f + 2.0f - 13.0f), 493, 26, 26));
    const auto& zoneSection = panelSections().back();
    EXPECT_GT ((float) f.zoneLamp.getBounds().getCentreX(), 579.0f + w / 2.0f);
    EXPECT_LT ((float) f.zoneLamp.getBounds().getCentreX(), zoneSection.plateRight);

    // The small lamps are pictures only; the overlays start hidden and lie on top of everything.
    for (auto* lamp : { &f.deEssLamp, &f.characterLamp, &f.zoneLamp })
    {
        // Both flags start true, so a false afterwards shows the lamp itself refuses clicks. The
        // children flag is not checked.
        bool self = true, children = true;
        lamp->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
    }
    EXPECT_FLOAT_EQ (f.deEssLamp.lensRadius, 2.6f);
    EXPECT_FLOAT_EQ (f.activityLamp.lensRadius, 7.5f);
    EXPECT_FALSE (f.aboutOverlay.isVisible());
    EXPECT_FALSE (f.updateOverlay.isVisible());
    EXPECT_EQ (f.updateOverlay.getBounds(), f.getLocalBounds());
    // The update overlay is the last child, so it paints above the about card, which paints above
    // everything else.
    EXPECT_EQ (f.getChildComponent (f.getNumChildComponents() - 2), &f.aboutOverlay);
    EXPECT_EQ (f.getChildComponent (f.getNumChildComponents() - 1), &f.updateOverlay);

    // Fourteen dials in order, each with its readout, the small ones' captions on their row.
    ASSERT_EQ (f.dials.size(), 14u);
    ASSERT_EQ (f.readouts.size(), 14u);
    // Index 4 is null because that dial's caption is built from UTF-8 bytes and is checked on its
    // own below.
    const char* captions[] = { "TARGET", "RANGE", "SPEED", "FLOOR", nullptr, "INPUT", "OUTPUT", "MIX", "DE-ESS",
        "CHARACTER", "THRESHOLD", "TARGET GR", "LOOKAHEAD", "AMOUNT" };
    for (std::size_t i = 0; i < f.dials.size(); ++i)
    {
        const auto& dial = f.dials[i];
        EXPECT_EQ (dial.readout, f.readouts[i].get());
        if (captions[i] != nullptr)
        {
            EXPECT_EQ (dial.caption, captions[i]);
        }
        // The first five dials are large, with radius 44 and captions at 104. The rest have radius
        // 18 with captions on the row at 378, except AMOUNT (index 13), whose caption sits in the
        // zone frame at 521.
        EXPECT_EQ (dial.large, i < 5);
        EXPECT_FLOAT_EQ (dial.radius, i < 5 ? 44.0f : 18.0f);
        EXPECT_FLOAT_EQ (dial.captionY, i < 5 ? 104.0f : (i == 13 ? 521.0f : 378.0f));
    }
    EXPECT_EQ (f.dials[4].caption, juce::String::fromUTF8 ("NATURAL \xe2\x80\x93 TIGHT"));
    // With the speed readout's curve of 2000 * 0.15^f ms, this is the fraction f where the curve
    // reaches 1000 ms: log 0.5 / log 0.15 ≈ 0.365.
    EXPECT_NEAR (f.dials[2].marks[1].fraction, std::log (0.5) / std::log (0.15), 1e-6);
}

// Each control moves its parameter, and a parameter changed elsewhere (host, preset) moves its control.
TEST_F (FaceplateTest, EveryControlIsBoundToItsParameterBothWays)
{
    auto& f = *faceplate;
    // Each control becomes a setter and getter pair in plain units. The knob setter notifies
    // synchronously so the value reaches the parameter before the check reads it.
    const auto knob = [] (ui::Knob& k)
    {
        return std::pair<std::function<void (float)>, std::function<float()>> {
            [&k] (float v) { k.setValue (v, juce::sendNotificationSync); }, [&k] { return (float) k.getValue(); }
        };
    };
    // A lever is clicked only when its state differs from the one wanted. Up reads as 0 and down
    // as 1, so being up while wanting 1 triggers the click.
    const auto lever = [] (ui::BatToggle& t)
    {
        return std::pair<std::function<void (float)>, std::function<float()>> { [&t] (float v)
            {
                if (t.isUp() == (v >= 0.5f))
                    ui::test::click (t, t.getLocalBounds().getCentre().toFloat());
            },
            [&t] { return t.isUp() ? 0.0f : 1.0f; } };
    };
    // A lit key reads as 1. Clicking toggles it, so the click happens only on a mismatch.
    const auto key = [] (ui::LampButton& k)
    {
        return std::pair<std::function<void (float)>, std::function<float()>> { [&k] (float v)
            {
                if (k.on != (v >= 0.5f))
                    ui::test::click (k, k.getLocalBounds().getCentre().toFloat());
            },
            [&k] { return k.on ? 1.0f : 0.0f; } };
    };
    // Values 0, 1 and 2 pick TUBE, TAPE and IRON. The chosen key is clicked even if it is already
    // lit. The getter returns -1 when no key is lit.
    const auto characterKeys = std::pair<std::function<void (float)>, std::function<float()>> { [&f] (float v)
        {
            auto& k = v < 0.5f ? f.tubeKey : (v < 1.5f ? f.tapeKey : f.ironKey);
            ui::test::click (k, k.getLocalBounds().getCentre().toFloat());
        },
        [&f] { return f.tubeKey.on ? 0.0f : (f.tapeKey.on ? 1.0f : (f.ironKey.on ? 2.0f : -1.0f)); } };
    // Zone edges get an empty setter, so only the parameter-to-control direction is checked,
    // against the zone view's edges in Hz. Their fromControl of 0 is never used.
    const auto zoneEdge = [&f] (bool low)
    {
        return std::pair<std::function<void (float)>, std::function<float()>> { {},
            [&f, low] { return (float) (low ? f.zoneView.getLowHz() : f.zoneView.getHighHz()); } };
    };

    struct Case
    {
        const char* id;
        std::pair<std::function<void (float)>, std::function<float()>> control;
        // fromParameter differs from fromControl in every case, so the second step can only pass
        // if the control follows the new parameter value.
        float fromControl, fromParameter; // plain values
    };
    const Case cases[] = {
        { ids::target, knob (f.targetKnob), -22.5f, -12.0f },
        { ids::range, knob (f.rangeKnob), 12.0f, 3.0f },
        { ids::speed, knob (f.speedKnob), 80.0f, 20.0f },
        { ids::floor, knob (f.floorKnob), -60.0f, -35.0f },
        { ids::tight, knob (f.tightKnob), 70.0f, 10.0f },
        { ids::input, knob (f.inputKnob), -6.0f, 4.5f },
        { ids::output, knob (f.outputKnob), 3.0f, -9.0f },
        { ids::mix, knob (f.mixKnob), 40.0f, 75.0f },
        { ids::deEss, knob (f.deEssKnob), 90.0f, 10.0f },
        { ids::character, knob (f.characterKnob), 35.0f, 60.0f },
        { ids::compThreshold, knob (f.thresholdKnob), -30.0f, -10.0f },
        { ids::compTargetGR, knob (f.targetGrKnob), 6.0f, 2.5f },
        { ids::lookahead, knob (f.lookaheadKnob), 25.0f, 8.0f },
        { ids::zoneAmount, knob (f.zoneAmountKnob), 80.0f, 20.0f },
        { ids::mode, lever (f.modeToggle), 1.0f, 0.0f },
        { ids::latency, lever (f.latencyToggle), 1.0f, 0.0f },
        { ids::bypass, lever (f.bypassToggle), 1.0f, 0.0f },
        { ids::zone, lever (f.zoneToggle), 1.0f, 0.0f },
        { ids::delta, key (f.deltaKey), 1.0f, 0.0f },
        { ids::characterType, characterKeys, 2.0f, 1.0f },
        { ids::zoneLow, zoneEdge (true), 0.0f, 300.0f },
        { ids::zoneHigh, zoneEdge (false), 0.0f, 900.0f },
    };

    for (const auto& c : cases)
    {
        // An empty std::function tests false, which skips the control-to-parameter step for the
        // zone edges.
        if (c.control.first)
        {
            c.control.first (c.fromControl);
            EXPECT_NEAR (plain (c.id), c.fromControl, 1e-4) << c.id << ": control to parameter";
        }

        setPlain (c.id, c.fromParameter);
        EXPECT_NEAR (c.control.second(), c.fromParameter, 1e-4) << c.id << ": parameter to control";
    }

    // The meter switch is the processor's atomic source choice, not a parameter.
    f.meterSwitch.setIndex (2, true);
    // setIndex with notification on writes the processor's meterMode and the VU meter's own mode
    // together.
    EXPECT_EQ (processor->meterMode.load(), 2);
    EXPECT_EQ (f.vuMeter.mode, 2);
    f.meterSwitch.setIndex (0, true);
    EXPECT_EQ (processor->meterMode.load(), 0);
}

// Each readout shows its parameter through its dial's text function.
TEST_F (FaceplateTest, ReadoutsShowTheValueTexts)
{
    struct Case
    {
        const char* id;
        float value;
        juce::String text;
    };
    // Speed maps a fraction f to 2000 * 0.15^f ms: 50 gives 2000 * √0.15 ≈ 774.6, shown as 775 ms,
    // and 100 gives 300 ms. Positive gains get "+", zero gets none, and percentages are whole
    // numbers.
    const Case cases[] = {
        { ids::target, -18.0f, minusSign + "18.0 LUFS" },
        { ids::range, 9.0f, ui::plusMinusSign + "9.0 dB" },
        { ids::speed, 50.0f, juce::String (juce::roundToInt (2000.0 * std::pow (0.15, 0.5))) + " ms" },
        { ids::speed, 100.0f, "300 ms" },
        { ids::floor, -50.0f, minusSign + "50.0 dBFS" },
        { ids::tight, 40.0f, "40 %" },
        { ids::input, 0.0f, "0.0 dB" },
        { ids::input, 3.5f, "+3.5 dB" },
        { ids::output, -2.0f, minusSign + "2.0 dB" },
        { ids::mix, 100.0f, "100 %" },
        { ids::deEss, 50.0f, "50 %" },
        { ids::character, 25.0f, "25 %" },
        { ids::compThreshold, -24.0f, minusSign + "24.0 dB" },
        { ids::compTargetGR, 4.0f, "4.0 dB" },
        { ids::lookahead, 15.0f, "15 ms" },
        { ids::zoneAmount, 50.0f, "50 %" },
        { ids::zoneLow, 200.0f, "200 Hz" },
        { ids::zoneHigh, 1500.0f, "1.50 kHz" },
    };

    auto& f = *faceplate;
    // The zone edges have readouts outside the dial list. Every other ID is found through its
    // dial's knob parameter. An unknown ID returns null, which the assertion below catches.
    const auto readoutFor = [&f] (const char* id) -> ui::Readout*
    {
        if (juce::String (id) == ids::zoneLow)
            return &f.zoneLowReadout;
        if (juce::String (id) == ids::zoneHigh)
            return &f.zoneHighReadout;
        for (const auto& dial : f.dials)
            if (dial.knob->getParameter()->getParameterID() == id)
                return dial.readout;
        return nullptr;
    };

    for (const auto& c : cases)
    {
        setPlain (c.id, c.value);
        auto* readout = readoutFor (c.id);
        ASSERT_NE (readout, nullptr) << c.id;
        EXPECT_EQ (readout->getText(), c.text) << c.id << " at " << c.value;
    }

    EXPECT_EQ (
        f.zoneLowReadout.getTooltip(), "ZONE LOW: the zone's lower edge (100 Hz - 1 kHz). Double click to type.");
    EXPECT_EQ (f.targetKnob.getTooltip(),
        "TARGET: the loudness QLN rides every phrase to (LUFS, as QLN measures it: K-weighted vocal band).");
}

// A click on a character key is always one gesture with that key's value, even on the lit key; the keys
// show exactly the rounded parameter value.
TEST_F (FaceplateTest, CharacterKeysSendOneGestureEachAndShowTheParameter)
{
    auto& f = *faceplate;
    test::HostRecorder host (*processor);
    const auto index = test::parameter (*processor, ids::characterType).getParameterIndex();

    // The parameter starts at 0, the lit TUBE key. Clicking it still sends exactly one begin and
    // one end while the value stays 0.
    ASSERT_EQ (plain (ids::characterType), 0.0f);
    ui::test::click (f.tubeKey, f.tubeKey.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ (host.gestureBegins[index], 1);
    EXPECT_EQ (host.gestureEnds[index], 1);
    EXPECT_EQ (plain (ids::characterType), 0.0f);

    // A second click gives a second gesture, and lighting IRON turns the other two keys off.
    ui::test::click (f.ironKey, f.ironKey.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ (host.gestureBegins[index], 2);
    EXPECT_EQ (plain (ids::characterType), 2.0f);
    EXPECT_FALSE (f.tubeKey.on);
    EXPECT_FALSE (f.tapeKey.on);
    EXPECT_TRUE (f.ironKey.on);

    // A value set from outside, as a host or preset would set it, relights the matching key alone.
    setPlain (ids::characterType, 1.0f);
    EXPECT_TRUE (f.tapeKey.on);
    EXPECT_FALSE (f.ironKey.on);
}

// LEARN: idle starts listening, listening finishes early; gliding ignores the key (nothing to arrange
// here: a glide needs a successful analysis, which the processor's own tests cover).
TEST_F (FaceplateTest, LearnKeyStartsAndFinishesListening)
{
    auto& f = *faceplate;
    ASSERT_EQ (processor->learn.getLearnState(), LearnSession::learnIdle);

    ui::test::click (f.learnKey, f.learnKey.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ (processor->learn.getLearnState(), LearnSession::learnListening);

    // A second click while listening ends the session early. Its outcome depends on the analysis,
    // so only leaving the listening state is checked.
    ui::test::click (f.learnKey, f.learnKey.getLocalBounds().getCentre().toFloat());
    EXPECT_NE (processor->learn.getLearnState(), LearnSession::learnListening);
    EXPECT_TRUE (processor->learn.getLearnMessage().isNotEmpty()) << "finishing reports what it learned or why not";
}

// The right-click menu: the window sizes when the editor provides them, a separator, and About.
TEST_F (FaceplateTest, ContextMenuHoldsWindowSizesAndAbout)
{
    auto& f = *faceplate;

    // The iterator walks only the top level of the menu, so items gives the visible rows in order,
    // separators included.
    const auto items = [] (const juce::PopupMenu& menu)
    {
        std::vector<juce::PopupMenu::Item> found;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            found.push_back (it.getItem());
        return found;
    };

    // Without the editor's sizes only About: the framework drops a separator that would open a menu.
    auto plain = items (f.buildContextMenu());
    // With no onWindowSizeMenu callback the menu holds About alone, because the separator is
    // dropped.
    ASSERT_EQ (plain.size(), 1u);
    EXPECT_EQ (plain[0].text, "About norvo Quillon");

    // Once the callback supplies sizes, the menu is the sizes, a separator, then About, in that
    // order.
    f.onWindowSizeMenu = [] (juce::PopupMenu& menu) { menu.addItem ("size", [] {}); };
    auto withSizes = items (f.buildContextMenu());
    ASSERT_EQ (withSizes.size(), 3u);
    EXPECT_EQ (withSizes[0].text, "size");
    EXPECT_TRUE (withSizes[1].isSeparator);

    // About is a lambda item, so invoking its action directly shows the overlay without opening
    // the menu.
    ASSERT_TRUE (withSizes[2].action);
    withSizes[2].action();
    EXPECT_TRUE (f.aboutOverlay.isVisible());
}

// A left click opens About only on the logo (left and top edges inclusive), and only once the panel was
// painted (before that the logo's place is unknown).
TEST_F (FaceplateTest, LogoClickOpensAboutOnlyOnTheLogo)
{
    auto& f = *faceplate;
    // Passes the same point as the down and up position with no modifiers, which makes a plain
    // left click.
    const auto leftClick = [&f] (juce::Point<float> p)
    { f.mouseUp (ui::test::mouseEvent (f, p, p, juce::ModifierKeys())); };

    // logoArea is empty before any paint, so even a click on the logo's real place does nothing.
    leftClick ({ 90.0f, 40.0f });
    EXPECT_FALSE (f.aboutOverlay.isVisible()) << "before the first paint";

    // Painting the faceplate fills in logoArea.
    ui::test::renderComponent (f, 1.0f);
    const auto logo = f.logoArea;
    ASSERT_FALSE (logo.isEmpty());

    // getRight lies just past the box and x - 1 just before it; neither click may open the card.
    leftClick ({ logo.getRight(), logo.getCentreY() });
    leftClick ({ logo.getX() - 1.0f, logo.getCentreY() });
    EXPECT_FALSE (f.aboutOverlay.isVisible()) << "right edge exclusive, outside nothing";

    // The top-left corner counts as inside.
    leftClick (logo.getTopLeft());
    EXPECT_TRUE (f.aboutOverlay.isVisible());
}

// The panel artwork is drawn once per physical scale, at that scale's pixel size; the faceplate only blits it.
TEST_F (FaceplateTest, PanelImageIsRenderedOncePerScale)
{
    auto& f = *faceplate;

    // The cache is the panel's 1160 x 960 at physical scale: 0.75 gives 870 x 720.
    ui::test::renderComponent (f, 0.75f);
    EXPECT_EQ (f.panelCache.getWidth(), 870);
    EXPECT_EQ (f.panelCache.getHeight(), 720);
    const auto* firstPixels = f.panelCache.getPixelData();

    // The same pixel pointer means the image was not redrawn for a scale change of 0.005.
    ui::test::renderComponent (f, 0.755f);
    EXPECT_EQ (f.panelCache.getPixelData(), firstPixels) << "a scale change within 0.01 reuses the image";

    // At scale 2 the cache is 2320 x 1920, and panelCacheScale records the scale it was drawn at.
    const auto large = ui::test::renderComponent (f, 2.0f);
    EXPECT_EQ (f.panelCache.getWidth(), 2320);
    EXPECT_EQ (f.panelCache.getHeight(), 1920);
    EXPECT_FLOAT_EQ (f.panelCacheScale, 2.0f);
    const auto* secondPixels = f.panelCache.getPixelData();
    ui::test::renderComponent (f, 2.0f);
    EXPECT_EQ (f.panelCache.getPixelData(), secondPixels);

    // writeSnapshot returns an empty string on success, and a message otherwise.
    EXPECT_EQ (ui::test::writeSnapshot (ui::test::renderComponent (f, 1.0f).image, "faceplate"), "");
}

// The panel's texts, painted on a probing context: all there, all fitting, every minus the real one.
TEST_F (FaceplateTest, PanelTextsFitAndUseTheMinusSign)
{
    auto& f = *faceplate;
    // Paints only the panel artwork, not the children, onto a probing context that records every
    // text with its box.
    const auto rendering = ui::test::renderPainting (1160, 960, 1.0f, [&f] (juce::Graphics& g) { f.paintPanel (g); });
    expectTextsFitAndUseTheMinusSign (rendering.texts, "panel");

    // The set keeps one entry per distinct text, so the count below checks presence, not how often
    // a text is drawn.
    std::set<juce::String> drawn;
    for (const auto& t : rendering.texts)
        drawn.insert (t.text);

    const juce::String expected[] = { "norvo.", "QUILLON", juce::String::fromUTF8 ("MODEL QLN-1   \xc2\xb7   1.1.0"),
        "TARGET", "SPEED", "SLOW", "1 s", "FAST", minusSign + "40", minusSign + "24", "+24", "DRY", "WET", "IN", "GAIN",
        "OUT", "METER", "ACTIVITY", "LEVEL", "COLOUR", "PRE-COMP", "LATENCY", "MONITOR", "NO-LIFT ZONE", "OFF", "ON",
        "STUDIO", "LOW", "ACTIVE", "BYPASS", "TYPE", "HIGH", "WET " + minusSign + " DRY",
        juce::String::fromUTF8 ("LISTENS 10\xe2\x80\x93"
                                "30 s, THEN SETS TARGET \xc2\xb7 FLOOR \xc2\xb7 RANGE") };
    for (const auto& text : expected)
        EXPECT_EQ (drawn.count (text), 1u) << "\"" << text << "\" missing";

    // The logo's shadow is not reported; the logo is, in logoArea.
    int logos = 0;
    // Counts over the raw list, where duplicates remain: exactly one "norvo." entry shows the
    // shadow pass is not recorded.
    for (const auto& t : rendering.texts)
        if (t.text == "norvo.")
        {
            ++logos;
            EXPECT_TRUE (f.logoArea.contains (t.box.getCentre()));
        }
    EXPECT_EQ (logos, 1);
}

// The whole faceplate as the screen shows it (controls, readouts, keys, the preset bar, the displays'
// live parts): every text fits and shows the real minus.
TEST_F (FaceplateTest, FaceplateTextsFitAndUseTheMinusSign)
{
    // A negative input puts a minus into a live readout, so the sign check has something to look
    // at.
    setPlain (ids::input, -6.0f);
    const auto rendering = ui::test::renderComponent (*faceplate, 1.0f);
    expectTextsFitAndUseTheMinusSign (rendering.texts, "faceplate");
    // Guards against a render that reports no texts, which would make the fit check pass
    // trivially.
    EXPECT_FALSE (rendering.texts.empty());
}
} // namespace
} // namespace qln
