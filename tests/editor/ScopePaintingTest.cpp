/*
 * Checks the scope's painting helpers one by one: number formatting with typographic signs, the
 * spreading of side labels within a lane, the mirrored level-to-y mapping, the phrase line's
 * breaks, thinning and two-colour split, the pixel-snapped dashed line and the arrow glyph. Paths
 * are taken apart by subPaths into point lists, so a test can compare the x of each start and end
 * with a column centre of `grid`. Pictures come from the harness's renderPainting and are checked
 * pixel by pixel. The phrase-line tests share one plot rectangle, one column grid and a reference
 * of -18.
 */
#include "editor/ScopePainting.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

namespace qln::ui
{
namespace
{
const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);
const juce::String plusMinus = juce::String::charToString ((juce::juce_wchar) 0x00b1);

/** The points of each sub-path of `path`, in order. */
std::vector<std::vector<juce::Point<float>>> subPaths (const juce::Path& path)
{
    std::vector<std::vector<juce::Point<float>>> result;
    // Each startNewSubPath opens a new list and each lineTo adds to the current one; curves and
    // closes add no point, so only straight polylines are described fully.
    for (juce::Path::Iterator it (path); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            result.emplace_back();
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            result.back().push_back ({ it.x1, it.y1 });
    }
    return result;
}

// Plot at x 40, y 50, 116 high: its centre line lies at y 108, so 0 dB maps to y 52 in the upper
// half and to y 164 in the lower half.
const juce::Rectangle<float> plot { 40.0f, 50.0f, 100.0f, 116.0f };
// Positions are only ever compared against grid.centre, so these tests hold whatever spacing the
// grid gives; the thinning test's rounding back to column offsets relies on neighbouring centres
// lying one unit apart.
const ColumnGrid grid { 40.0f, 1.0f };
// Phrase values within 1.5 dB of this level go to the on-target path, all others to the off-target
// one.
constexpr double reference = -18.0;
} // namespace

TEST (ScopeNumbers, SignedDbShowsTheSignOfWhatItsDigitsSay)
{
    struct Case
    {
        float db;
        juce::String expected;
    };
    // The sign follows the value after rounding to one decimal: -0.04 rounds to 0.0 and takes the
    // plus-minus sign, -0.06 rounds to -0.1 and takes the minus, and -9.96 rounds up to 10.0,
    // gaining a digit.
    const Case cases[] = {
        { 1.5f, "+1.5" },
        { -2.0f, minus + "2.0" },
        { 0.0f, plusMinus + "0.0" },
        { 0.04f, plusMinus + "0.0" },
        { -0.04f, plusMinus + "0.0" }, // not "−0.0": the sign would say more than the digits
        { -0.06f, minus + "0.1" },
        { 0.06f, "+0.1" },
        { 12.34f, "+12.3" },
        { -9.96f, minus + "10.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (signedDb (c.db), c.expected) << c.db;
}

TEST (ScopeNumbers, MinusNumberStartsNegativesWithTheMinusSign)
{
    struct Case
    {
        float x;
        int decimals;
        juce::String expected;
    };
    const Case cases[] = {
        { -12.0f, 0, minus + "12" },
        { -48.0f, 0, minus + "48" },
        { 0.0f, 0, "0" },
        { -8.0f, 0, minus + "8" },
        { -18.0f, 1, minus + "18.0" },
        { -26.6667f, 1, minus + "26.7" },
        { 3.25f, 2, "3.25" },
        { -62.0f, 1, minus + "62.0" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (minusNumber (c.x, c.decimals), c.expected) << c.x << " with " << c.decimals;
        // A result could match in digits yet carry an ASCII hyphen; this second check rules that
        // out for every case, including zero.
        EXPECT_FALSE (minusNumber (c.x, c.decimals).containsChar ('-')) << "no ASCII hyphen for " << c.x;
    }
}

TEST (ScopeLabels, CloseLabelsArePushedApartWithinTheLane)
{
    struct Case
    {
        const char* what;
        std::vector<float> y, expected;
    };
    constexpr float top = 56.0f, bottom = 160.0f;
    // Labels closer than labelSpacing (14) are pushed apart. At the bottom, 175 is clamped to 160,
    // then 159 must sit 14 above it at 146 and 158 another 14 above at 132; at the top, two labels
    // at 50 are clamped to 56 and the second pushed down to 70.
    const Case cases[] = {
        { "far apart: untouched", { 70.0f, 120.0f }, { 70.0f, 120.0f } },
        { "closer than 14: the lower one moves down", { 80.0f, 85.0f }, { 80.0f, 94.0f } },
        { "outside the lane: kept at its margins", { 10.0f, 170.0f }, { top, bottom } },
        { "crowded at the bottom: pushed up from the bottom margin", { 158.0f, 159.0f, 175.0f },
            { 132.0f, 146.0f, bottom } },
        { "crowded at the top", { 50.0f, 50.0f }, { top, top + labelSpacing } },
        { "one label", { 100.0f }, { 100.0f } },
        { "none", {}, {} },
    };
    for (const auto& c : cases)
    {
        const auto p = spreadLabelPositions (c.y, top, bottom);
        ASSERT_EQ (p.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < p.size(); ++i)
            EXPECT_FLOAT_EQ (p[i], c.expected[i]) << c.what << ", label " << i;
    }
}

TEST (ScopeLanes, LevelsMapOntoAMirroredScale)
{
    const auto centre = plot.getCentreY();
    // With the plot at y 50 and 116 high, the upper half runs from y 52 at 0 dB to the centre 108
    // at -60 dB; -30 dB lies halfway at 80, and the lower half mirrors this about the centre.
    EXPECT_FLOAT_EQ (laneUpperY (plot, 0.0f), plot.getY() + 2.0f) << "0 dB lies 2 inside the top";
    EXPECT_FLOAT_EQ (laneLowerY (plot, 0.0f), plot.getBottom() - 2.0f);
    EXPECT_FLOAT_EQ (laneUpperY (plot, 6.0f), plot.getY() + 2.0f) << "louder than 0 dB stays inside";
    EXPECT_FLOAT_EQ (laneUpperY (plot, -60.0f), centre);
    EXPECT_FLOAT_EQ (laneUpperY (plot, -120.0f), centre) << "nothing measured sits on the centre line";
    EXPECT_FLOAT_EQ (laneUpperY (plot, -30.0f), centre - (plot.getHeight() / 2.0f - 2.0f) / 2.0f);
    EXPECT_FLOAT_EQ (laneLowerY (plot, -30.0f) - centre, centre - laneUpperY (plot, -30.0f));
}

// -90 is still a phrase value; anything below it is none, and so is an absent column.
TEST (ScopePhraseLine, BreaksBelowMinus90AndAtAbsentColumns)
{
    // Column 2 is a hair below -90 and column 5 is absent, so the line splits into three runs:
    // columns 0 to 1, 3 to 4, and 6 alone.
    const std::vector<float> values { -90.0f, -90.0f, -90.01f, -90.0f, -90.0f, -30.0f, -30.0f };
    const std::vector<std::uint8_t> present { 1, 1, 1, 1, 1, 0, 1 };

    // Arguments: values, optional presence flags, the absolute number of the first column, the
    // thinning step (1 keeps every point), grid, plot and reference.
    const auto lines = makePhraseLines (values, &present, 0, 1, grid, plot, reference);
    EXPECT_TRUE (lines.onTarget.isEmpty());
    const auto parts = subPaths (lines.offTarget);
    ASSERT_EQ (parts.size(), 3u);

    EXPECT_FLOAT_EQ (parts[0].front().x, grid.centre (0));
    EXPECT_FLOAT_EQ (parts[0].back().x, grid.centre (1));
    EXPECT_FLOAT_EQ (parts[0].back().y, laneUpperY (plot, -90.0f)) << "drawn at exactly -90";
    EXPECT_FLOAT_EQ (parts[1].front().x, grid.centre (3)) << "restarts after the break, not joined across it";
    EXPECT_FLOAT_EQ (parts[1].back().x, grid.centre (4));
    EXPECT_FLOAT_EQ (parts[2].front().x, grid.centre (6)) << "an absent column breaks it too";
}

// The points kept follow the absolute column number, also while column numbers are negative (the
// history still filling): a remainder taken of a negative or wrapped number would shift them.
TEST (ScopePhraseLine, ThinsByAbsoluteColumnAlsoBelowZero)
{
    const std::vector<float> values (10, -25.0f);
    // For all three first columns, column offsets 1, 4 and 7 have an absolute number divisible by
    // 3 (-6, 3 and -300000 for offset 1), so each is expected to keep offsets 1, 4, 7 and the last
    // column 9.
    for (const std::int64_t first : { std::int64_t { -7 }, std::int64_t { 2 }, std::int64_t { -300001 } })
    {
        const auto parts = subPaths (makePhraseLines (values, nullptr, first, 3, grid, plot, reference).offTarget);
        ASSERT_EQ (parts.size(), 1u);

        std::vector<int> kept;
        for (std::size_t p = 2; p < parts[0].size(); ++p) // after the start and the first point at column 0
            kept.push_back (juce::roundToInt (parts[0][p].x - grid.centre (0)));

        std::vector<int> expected;
        for (int i = 1; i < 10; ++i)
            if ((first + i) % 3 == 0 || i == 9)
                expected.push_back (i);
        EXPECT_EQ (kept, expected) << "first column " << first;
    }
}

// Green means within 1.5 dB of the reference, either side, and not a hair more.
TEST (ScopePhraseLine, OnTargetMeansWithinOneAndAHalfDecibels)
{
    struct Case
    {
        double offset;
        bool onTarget;
    };
    // The boundary is inclusive: exactly 1.5 dB either side is on target, 1.51 dB is not.
    const Case cases[] = { { 0.0, true }, { 1.0, true }, { 1.5, true }, { -1.5, true }, { 1.51, false },
        { -1.51, false }, { 1.7, false }, { -1.9, false }, { 2.0, false }, { 3.0, false } };

    for (const auto& c : cases)
    {
        const std::vector<float> values (4, (float) (reference + c.offset));
        const auto lines = makePhraseLines (values, nullptr, 0, 1, grid, plot, reference);
        EXPECT_EQ (lines.onTarget.isEmpty(), ! c.onTarget) << c.offset << " dB from the reference";
        EXPECT_EQ (lines.offTarget.isEmpty(), c.onTarget) << c.offset << " dB from the reference";
    }
}

// The on-target stretch ends where the off-target one begins: no gap between the colours.
TEST (ScopePhraseLine, ChangeOfStateJoinsTheTwoColours)
{
    // Columns 0 and 1 are within 1.5 dB of -18 (offsets 0 and 1.4), 2 and 3 are 7 dB off, 4 is 1
    // dB off, giving two on-target runs around one off-target run.
    const std::vector<float> values { -18.0f, -19.4f, -25.0f, -25.0f, -17.0f };
    const auto lines = makePhraseLines (values, nullptr, 0, 1, grid, plot, reference);
    const auto on = subPaths (lines.onTarget), off = subPaths (lines.offTarget);
    ASSERT_EQ (on.size(), 2u);
    ASSERT_EQ (off.size(), 1u);
    // The off-target run must start at the very point where the first green run ends, and the
    // second green run where the off-target one ends.
    EXPECT_EQ (off[0].front(), on[0].back());
    EXPECT_EQ (on[1].front(), off[0].back());
    EXPECT_FLOAT_EQ (on[1].back().x, grid.centre (4));
}

// Dashes cover whole physical pixels: no half-covered rows at a fractional scale.
TEST (ScopeDashedLine, SnapsToWholePixels)
{
    // At scale 1.5 the 40-unit image is 60 physical pixels wide and 30 high.
    constexpr float scale = 1.5f;
    const auto image = test::renderPainting (40, 20, scale,
        [] (juce::Graphics& g)
        {
            g.setColour (juce::Colours::white);
            // Arguments as the comments below use them: from x 0 to 40 at y 10.3, dashes of 6
            // units, gaps of 4, 1 unit thick.
            drawDashedLine (g, 0.0f, 40.0f, 10.3f, 6.0f, 4.0f, 1.0f);
        }).image;

    // top = round ((10.3 - 0.5) x 1.5) = 15 pixels; height max (round (1.5), 1) = 2 pixels.
    for (int x : { 0, 5, 15 })
    {
        EXPECT_EQ (image.getPixelAt (x, 14).getAlpha(), 0) << x;
        EXPECT_EQ (image.getPixelAt (x, 15).getAlpha(), 255) << x;
        EXPECT_EQ (image.getPixelAt (x, 16).getAlpha(), 255) << x;
        EXPECT_EQ (image.getPixelAt (x, 17).getAlpha(), 0) << x;
    }
    // Dash 6, gap 4 units: pixels 0..8 lit, the gap at 9..14 dark, the next dash from 15.
    EXPECT_EQ (image.getPixelAt (11, 15).getAlpha(), 0);
    // A dash and its gap span 15 physical pixels, so dashes start at 0, 15, 30 and 45; the last
    // one covers 45 to 53 and pixel 59 falls in the gap from 54 to 59.
    EXPECT_EQ (image.getPixelAt (59, 15).getAlpha(), 0) << "the last gap";
}

TEST (ScopeGlyphs, ArrowPointsRightWithinElevenUnits)
{
    // Rendered at scale 2, so physical pixels are divided by 2 below to get units.
    const auto image = test::renderPainting (20, 12, 2.0f,
        [] (juce::Graphics& g) {
            drawArrowGlyph (g, { 0.0f, 0.0f, 20.0f, 12.0f }, juce::Colours::white);
        }).image;
    const auto ink = test::inkBounds (image, 127);
    EXPECT_NEAR (ink.getWidth() / 2.0f, 11.0f, 1.0f);
    EXPECT_NEAR (ink.getCentreX() / 2.0f, 10.0f, 1.0f) << "centred in its area";
    EXPECT_NEAR (ink.getHeight() / 2.0f, 6.0f, 1.0f) << "the head is 6 high";
    // The head is at the right: just after its base the ink reaches 2 units above the bar; near the
    // bar's left end it does not.
    EXPECT_GT (image.getPixelAt (2 * 12, 2 * 4).getAlpha(), 200);
    // Unit (5, 4) lies above the bar near its left end, where no head is drawn, so it must be
    // empty.
    EXPECT_EQ (image.getPixelAt (2 * 5, 2 * 4).getAlpha(), 0);
}
} // namespace qln::ui
