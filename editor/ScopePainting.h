#pragma once

#include <limits>

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

/** Small painting helpers of the scope: number texts, dashed lines, glyphs, the lane mapping of levels,
    the placing of the side labels and the phrase-loudness line. Message thread; no state. */
namespace qln::ui
{
/** A gain or trim as the scope shows it: "+" for a positive value, "−" (U+2212) for a negative one and
    "±" for zero, then the magnitude with one decimal. Values within 0.05 dB of zero count as zero, so
    the sign never disagrees with the digits ("±0.0", never "−0.0"). */
juce::String signedDb (float db);

/** The same with `zeroSign` in place of "±": the faceplate's trims show zero unsigned. */
juce::String signedDb (float db, const juce::String& zeroSign);

/** `x` with `decimals` decimals, negative values starting with "−" (U+2212) instead of a hyphen. */
juce::String minusNumber (float x, int decimals);

/** A horizontal dashed line from x1 to x2 at y in the current colour: dashes of `dash` units every
    dash + gap units, `thickness` high. Its top and height are snapped to whole physical pixels, so the
    line stays crisp at every scale. */
void drawDashedLine (juce::Graphics& g, float x1, float x2, float y, float dash, float gap, float thickness);

/** A right-pointing arrow (bar and head) at most 11 units long, centred in `area`. */
void drawArrowGlyph (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);

/** "▼" (U+25BC), which none of the embedded faces carries, drawn as a path: a down-pointing triangle
    centred across the cell [left, right) and standing on the baseline of a line of `font` that is
    vertically centred in `lineArea`. */
void drawDownTriangleGlyph (juce::Graphics& g, float left, float right, juce::Rectangle<float> lineArea,
    const juce::Font& font, juce::Colour colour);

/** One label at the right of a lane: where its value lies (y) and what it says. */
struct ScopeLabel
{
    float y = 0.0f;
    juce::String name;
    juce::String value;
    juce::Colour colour;
};

/** Vertical spacing of the side labels, units: a label is 12 high and keeps 2 clear of the next. */
inline constexpr float labelSpacing = 14.0f;

/** Where labels at the true positions `sortedY` (ascending) are drawn so that none comes closer than
    labelSpacing to the next: each is first kept in [top, bottom], then pushed down below its upper
    neighbour, then, from the last one up, pushed up above its lower neighbour and the last one above
    `bottom`. Crowded labels may still leave [top, bottom] at the top; the bottom edge always holds. */
std::vector<float> spreadLabelPositions (const std::vector<float>& sortedY, float top, float bottom);

/** A lane shows levels 0 .. -60 dB mirrored about its centre line: 0 dB 2 units inside the edges,
    -60 dB and below on the centre line. The y of `db` in the upper half of `plot`. */
float laneUpperY (juce::Rectangle<float> plot, float db);

/** The same level in the lower, mirrored half. */
float laneLowerY (juce::Rectangle<float> plot, float db);

/** Where the pixel columns of a lane lie: column i spans [x0 + i w, x0 + (i + 1) w). */
struct ColumnGrid
{
    float x0 = 0.0f;
    float columnWidth = 1.0f;

    float left (int column) const noexcept { return x0 + (float) column * columnWidth; }
    float centre (int column) const noexcept { return left (column) + columnWidth / 2.0f; }
};

/** The phrase-loudness line, split where it is on target (within 1.5 dB of the reference) and where it
    is not. */
struct PhraseLines
{
    juce::Path onTarget, offTarget;
};

/** Values at or below this are no phrase: the line breaks there. */
inline constexpr float phraseLineFloorDb = -90.0f;

/** Builds the phrase line over the column values `loudness` (LUFS, one per column) in `plot`. A column
    counts when `present` is null or its flag is set. The line breaks at absent columns and at values
    below -90; along a stretch of one state it keeps one point every `pointStep` columns, chosen by the
    absolute column number (firstColumn + i), so the thinning stays put while the history scrolls; every
    stretch keeps its last point. A change of state starts the new stretch at the previous column's
    point, so the two colours join. Only the part over the columns [fromColumn, toColumn) is built (the
    same segments as the whole line's); a stretch running into fromColumn starts at its last point before
    it. */
PhraseLines makePhraseLines (const std::vector<float>& loudness, const std::vector<std::uint8_t>* present,
    std::int64_t firstColumn, int pointStep, ColumnGrid grid, juce::Rectangle<float> plot, double referenceLufs,
    int fromColumn = 0, int toColumn = std::numeric_limits<int>::max());

/** `colour` with the alpha byte `alpha` (0..255), as the scope's recipes give it. */
inline juce::Colour withByteAlpha (juce::Colour colour, int alpha) { return colour.withAlpha ((juce::uint8) alpha); }

/** One entry of a caption's colour legend. */
struct LegendEntry
{
    juce::Colour colour;
    bool box = false; // a 10 x 6 box swatch instead of a 12 x 2 line
    juce::String text;
};
} // namespace qln::ui
