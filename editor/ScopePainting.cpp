/*
 * Implements the scope's painting helpers. Number texts go through signedNumberText or a local
 * magnitude formatter, and glyphs and dashed lines are filled rectangles and paths. laneLevel and
 * laneReach give the lane mapping used by laneUpperY, laneLowerY and makePhraseLines, which puts
 * each column's point at ColumnGrid::centre and laneUpperY.
 */
#include "editor/ScopePainting.h"

#include "processor/ParameterText.h"
#include "ui/TextConstants.h"

#include <algorithm>
#include <cmath>

namespace qln::ui
{
namespace
{
constexpr float zeroBandDb = 0.05f;      // below this a value would read 0.0 anyway: no sign
constexpr float laneRangeDb = 60.0f;     // a lane shows 0 .. -60 dB
constexpr float laneEdgeInset = 2.0f;    // 0 dB lies this far inside the lane's edges
constexpr float onTargetWithinDb = 1.5f; // the phrase line is green this close to the reference

// Arrow glyph, units.
constexpr float arrowMaximumLength = 11.0f, arrowBarThickness = 1.2f;
constexpr float arrowHeadLength = 4.0f, arrowHeadHalfHeight = 3.0f, arrowHeadOverlap = 3.0f;

// Down triangle: a little narrower than its cell, about as tall as the digits are high.
constexpr float triangleWidthOfCell = 0.8f, triangleHeightOfWidth = 0.8f;
constexpr float triangleTopOfAscent = 0.3f; // near the digits' top

// Returns only the size; callers add the sign. With no decimals it rounds half away from zero, so
// 2.5 reads 3.
juce::String magnitude (float x, int decimals)
{
    const auto size = std::abs (x);
    if (decimals <= 0)
        return juce::String ((juce::int64) std::llround (size));
    return juce::String ((double) size, decimals);
}

// 0 dB maps to 1 and −60 dB or lower to 0; −15 dB gives 0.75.
float laneLevel (float db) { return juce::jlimit (0.0f, 1.0f, (db + laneRangeDb) / laneRangeDb); }
// A lane 100 high reaches 48 units from its centre, so −15 dB lies 36 above the centre line.
float laneReach (juce::Rectangle<float> plot) { return plot.getHeight() / 2.0f - laneEdgeInset; }

enum class PhraseState
{
    none,
    onTarget,
    offTarget
};
} // namespace

juce::String signedDb (float db) { return signedDb (db, plusMinusSign); }

juce::String signedDb (float db, const juce::String& zeroSign)
{
    return signedNumberText (std::abs (db) < zeroBandDb ? 0.0f : db, 1, minusSign, zeroSign);
}

juce::String minusNumber (float x, int decimals)
{
    return (x < 0.0f ? minusSign : juce::String()) + magnitude (x, decimals);
}

void drawDashedLine (juce::Graphics& g, float x1, float x2, float y, float dash, float gap, float thickness)
{
    // Guards a zero step (a loop that never ends) and a dash pattern that makes no progress.
    if (! (dash > 0.0f) || ! (dash + gap > 0.0f))
        return;

    // The floor of 0.01 keeps the divisions below finite when the context reports a zero scale.
    const auto s = juce::jmax (g.getInternalContext().getPhysicalPixelScaleFactor(), 0.01f);
    // At scale 2 and thickness 1.2, 2.4 physical pixels round to 2, a height of 1 unit; never less
    // than one physical pixel.
    const auto height = juce::jmax (std::round (s * thickness), 1.0f) / s;
    const auto top = std::round ((y - thickness / 2.0f) * s) / s;

    for (auto x = x1; x < x2; x += dash + gap)
        g.fillRect (juce::Rectangle<float> (x, top, juce::jmin (x2 - x, dash), height));
}

void drawArrowGlyph (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto f = juce::jmin (area.getWidth(), arrowMaximumLength);
    const auto left = area.getCentreX() - f / 2.0f;
    const auto cy = area.getCentreY();

    g.setColour (colour);
    // The bar stops 3 units before the tip and the head's base lies 4 before it, so the bar runs 1
    // unit under the head and no seam shows.
    g.fillRect (juce::Rectangle<float> (left, cy - arrowBarThickness / 2.0f, f - arrowHeadOverlap, arrowBarThickness));
    juce::Path head;
    head.addTriangle (left + f, cy, left + f - arrowHeadLength, cy - arrowHeadHalfHeight, left + f - arrowHeadLength,
        cy + arrowHeadHalfHeight);
    g.fillPath (head);
}

void drawDownTriangleGlyph (juce::Graphics& g, float left, float right, juce::Rectangle<float> lineArea,
    const juce::Font& font, juce::Colour colour)
{
    const auto lineTop = lineArea.getY() + (lineArea.getHeight() - font.getHeight()) / 2.0f;
    const auto baseline = lineTop + font.getAscent();
    // Limited by 80 % of the cell and by the room from 30 % of the ascent to the baseline: ascent
    // 10 and a 10-wide cell give width 8, height 6.4.
    const auto width = juce::jmin (triangleWidthOfCell * (right - left),
        (baseline - (lineTop + triangleTopOfAscent * font.getAscent())) / triangleHeightOfWidth);
    if (! (width > 0.0f))
        return;

    const auto cx = (left + right) / 2.0f;
    const auto top = baseline - triangleHeightOfWidth * width;
    juce::Path triangle;
    triangle.addTriangle (cx - width / 2.0f, top, cx + width / 2.0f, top, cx, baseline);
    g.setColour (colour);
    g.fillPath (triangle);
}

std::vector<float> spreadLabelPositions (const std::vector<float>& sortedY, float top, float bottom)
{
    std::vector<float> p (sortedY.size());

    for (std::size_t i = 0; i < p.size(); ++i)
    {
        // Not std::clamp: a lane too short for the margins (top > bottom) must not be undefined.
        p[i] = juce::jmax (top, juce::jmin (sortedY[i], bottom));
        if (i > 0)
            p[i] = juce::jmax (p[i], p[i - 1] + labelSpacing);
    }

    // Backward pass, bottom up. With top 0, bottom 30 and y {10, 12, 28}, the forward pass gives
    // {10, 24, 38} and this one {2, 16, 30}.
    for (auto i = p.size(); i-- > 0;)
        p[i] = juce::jmin (p[i], i + 1 < p.size() ? p[i + 1] - labelSpacing : bottom);

    return p;
}

float laneUpperY (juce::Rectangle<float> plot, float db)
{
    return plot.getCentreY() - laneReach (plot) * laneLevel (db);
}

float laneLowerY (juce::Rectangle<float> plot, float db)
{
    return plot.getCentreY() + laneReach (plot) * laneLevel (db);
}

PhraseLines makePhraseLines (const std::vector<float>& loudness, const std::vector<std::uint8_t>* present,
    std::int64_t firstColumn, int pointStep, ColumnGrid grid, juce::Rectangle<float> plot, double referenceLufs,
    int fromColumn, int toColumn)
{
    PhraseLines lines;
    const auto n = (int) loudness.size();
    // A pointStep below 1 counts as 1, which keeps every point and avoids a zero modulus.
    const auto k = (std::int64_t) juce::jmax (1, pointStep);
    const auto counts = [&] (int i)
    {
        // A column counts from −90 up; a column beyond the present flags counts as absent.
        return i < n && loudness[(std::size_t) i] >= phraseLineFloorDb
               && (present == nullptr || (i < (int) present->size() && (*present)[(std::size_t) i] != 0));
    };

    auto previous = PhraseState::none;
    auto previousValue = 0.0f;
    juce::Point<float> lastPoint; // where the line being drawn stands
    auto started = false;         // a line running into the first column drawn starts at its last point

    // Columns before fromColumn are walked too, so the state and last point match the whole
    // line's; no column at or past toColumn is visited.
    for (int i = 0; i < juce::jmin (n, toColumn); ++i)
    {
        const auto v = loudness[(std::size_t) i];
        if (! counts (i))
        {
            previous = PhraseState::none;
            continue;
        }

        const auto state =
            std::abs ((double) v - referenceLufs) <= onTargetWithinDb ? PhraseState::onTarget : PhraseState::offTarget;
        const juce::Point<float> point { grid.centre (i), laneUpperY (plot, v) };
        auto& path = state == PhraseState::onTarget ? lines.onTarget : lines.offTarget;
        const auto drawn = i >= fromColumn;

        if (state == previous)
        {
            // Non-negative remainder: column numbers are negative while the history is still filling.
            const auto remainder = ((firstColumn + i) % k + k) % k;
            // When the next column is absent, below −90 or past the end, this point is kept as the
            // stretch's last.
            const auto endsHere = ! counts (i + 1);
            if (remainder == 0 || endsHere)
            {
                if (drawn)
                {
                    // The first drawn segment starts at the last kept point before fromColumn, as
                    // it does in the whole line.
                    if (! started)
                        path.startNewSubPath (lastPoint);
                    path.lineTo (point);
                    started = true;
                }
                lastPoint = point;
            }
        }
        else
        {
            // After a change of state the new stretch starts at the previous column's point so the
            // colours meet; after a break it starts at its own point.
            const auto start = previous != PhraseState::none && previousValue > phraseLineFloorDb
                                   ? juce::Point<float> (point.x - grid.columnWidth, laneUpperY (plot, previousValue))
                                   : point;
            if (drawn)
            {
                path.startNewSubPath (start);
                path.lineTo (point);
                started = true;
            }
            lastPoint = point;
        }

        previous = state;
        previousValue = v;
    }

    return lines;
}
} // namespace qln::ui
