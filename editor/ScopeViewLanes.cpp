// ScopeView: the cached background and sheen, and the content of each lane.
#include "editor/LabelRow.h"
#include "editor/ScopePainting.h"
#include "editor/ScopeView.h"
#include "ui/Fonts.h"
#include "ui/PaintingNotation.h"
#include "ui/Palette.h"
#include "ui/TextConstants.h"
#include "ui/TextLine.h"

#include <algorithm>
#include <cmath>

namespace qln::ui
{
using namespace notation;

namespace
{
// Paints the two lanes of a level scope: a static backdrop, a gloss strip, each lane's column
// data, and its overlay lines and side labels. renderBackground draws the backdrop and the gloss
// once into two images at a given pixel scale. It records that scale and counts the renders.
// paintTraces draws a chosen range of columns from `columns`: below-floor shading, peak and level
// envelopes, and the phrase loudness line. paintOverlays draws the reference, floor or gain lines,
// the gain curve and the labels beside the lane. Both clip to the lane and align columns to
// physical pixels through columnGrid.
constexpr int centredLeft = juce::Justification::centredLeft;
constexpr int centredRight = juce::Justification::centredRight;

// Background.
const juce::Colour backgroundTop { 0xff0d1114 }, backgroundBottom { 0xff06080a };
// Each level gets a line at both its laneUpperY and its laneLowerY position, and a label at the
// upper one only; 0 dB is drawn stronger than the rest.
constexpr float gridLevelsDb[] = { 0.0f, -12.0f, -24.0f, -36.0f, -48.0f };
constexpr int timeDivisions = 8; // one per second of the 8 s shown
// A dB label's box is dbLabelWidth wide, starts dbLabelOffset left of the plot, so it ends 7 units
// before the plot, and is centred on its line by the half height.
constexpr float dbLabelOffset = 38.0f, dbLabelWidth = 31.0f, dbLabelHalfHeight = 5.0f;
constexpr float axisLabelHeight = 8.5f, captionLabelHeight = 9.52f;
constexpr float labelPanelInset = 4.0f;
constexpr float sheenFadeUnits = 8.0f; // the dark shadow under the top edge

// Lanes.
const juce::Colour underFloorShade { 0xff1c0f0e };
// The band along the lane's bottom edge that marks a below-floor run, drawn over the run's
// full-height shade.
constexpr float underFloorBandHeight = 3.0f;
// Envelopes no taller than minimumEnvelopeHeight are skipped; envelopeEdge is the height of the
// bright rim drawn at an envelope's top and bottom.
constexpr float minimumEnvelopeHeight = 0.5f, envelopeEdge = 1.0f;
constexpr float phraseShadowThickness = 3.2f, offTargetThickness = 1.6f, onTargetThickness = 1.8f;
constexpr float phrasePointSpacingPixels = 3.0f;
// How far a phrase stroke reaches from its points: its longest mitre, and a smoothing pixel.
constexpr float phraseReachUnits = 3.5f * phraseShadowThickness + 1.0f;
constexpr float gainStepThreshold = 0.02f; // y moves smaller than this add no point
constexpr float gainShadowThickness = 4.0f, gainThickness = 1.8f;

// Side labels.
constexpr float labelMargin = 6.0f;
// Leader lines run from 1 to 5 units right of the plot; the label text starts at 8 and its clip
// area at 6.
constexpr float leaderFrom = 1.0f, leaderTo = 5.0f, labelRowFrom = 8.0f, labelAreaFrom = 6.0f, labelHalfHeight = 6.0f;
constexpr float lowestDbOnScale = -60.0f; // a floor below it sits on the centre line and gets a "▼"
const juce::String downTriangle = juce::String::charToString ((juce::juce_wchar) 0x25bc);

// Mitred joints with butt ends; phraseReachUnits assumes the mitre lengths such joints produce.
juce::PathStrokeType lineStroke (float thickness)
{
    return juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
}

/** A lane's columns: one physical pixel wide, the first on the pixel nearest the plot's left edge. */
ColumnGrid columnGrid (juce::Rectangle<float> plot, float pixelScale)
{
    // Worked example: a plot at x 10.3 with pixelScale 2 gives round (20.6) = 21, so columns start
    // at 10.5 and are 0.5 units wide.
    return { std::round (pixelScale * plot.getX()) / pixelScale, 1.0f / pixelScale };
}

/** Columns between two points of the phrase line: the point spacing in whole physical pixels. */
int phrasePointStep (float pixelScale)
{
    // At scale 1 this gives 3 columns, at scale 2 it gives 6, and at scale 0.1 it rounds to 0,
    // which is lifted to 1.
    return juce::jmax (1, juce::roundToInt (phrasePointSpacingPixels * pixelScale));
}
} // namespace

// Both images are sized in physical pixels, at least 1 by 1, and are drawn in component units
// through a scale transform. The gloss matches the background's width and covers
// glossShareOfHeight of its height. It is ARGB because it is laid over other content; the opaque
// background is RGB. Each Graphics lives in its own block, so it is destroyed before the next
// step.
void ScopeView::renderBackground (float scale)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    background = juce::Image (juce::Image::RGB, juce::jmax (1, juce::roundToInt (w * scale)),
        juce::jmax (1, juce::roundToInt (h * scale)), true);
    {
        juce::Graphics g (background);
        g.addTransform (juce::AffineTransform::scale (scale));
        paintBackground (g);
    }

    gloss = juce::Image (juce::Image::ARGB, background.getWidth(),
        juce::jmax (1, juce::roundToInt (glossShareOfHeight * h * scale)), true);
    {
        juce::Graphics g (gloss);
        g.addTransform (juce::AffineTransform::scale (scale));
        paintGloss (g);
    }

    // Remember the scale the cache was drawn at; backgroundRenders counts how many times the cache
    // has been rebuilt.
    backgroundScale = scale;
    ++backgroundRenders;
}

// Uses the same gradient as paintBackground, spanning the whole component height, so a repainted
// area has the same colour at a given y as the cached backdrop. The dark veil matches the lane
// fill drawn there as well.
void ScopeView::paintPlotGround (juce::Graphics& g, juce::Rectangle<float> area) const
{
    g.setGradientFill (
        juce::ColourGradient (backgroundTop, 0.0f, 0.0f, backgroundBottom, 0.0f, (float) getHeight(), false));
    g.fillRect (area);
    g.setColour (withByteAlpha (black, 0x59));
    g.fillRect (area);
}

void ScopeView::paintBackground (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.setGradientFill (juce::ColourGradient (backgroundTop, 0.0f, 0.0f, backgroundBottom, 0.0f, h, false));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, h));

    // A faint wash over the header, with a 1-unit grid line just below it.
    g.setColour (withByteAlpha (white, 0x06));
    g.fillRect (headerArea);
    g.setColour (palette::grid);
    g.fillRect (juce::Rectangle<float> (headerArea.getX(), headerArea.getBottom(), headerArea.getWidth(), 1.0f));

    const auto axisColour = withByteAlpha (palette::legendDim, 0xbf);

    // For each lane, in order: a darkened ground, the dB grid, the centre line, the time
    // divisions, the frame, and the panel to its right that holds the labels.
    for (const auto r : { inputPlotArea, outputPlotArea })
    {
        g.setColour (withByteAlpha (black, 0x59));
        g.fillRect (r);

        for (const auto level : gridLevelsDb)
        {
            g.setColour (withByteAlpha (palette::grid, level == 0.0f ? 0xe6 : 0x99));
            const auto upper = laneUpperY (r, level);
            g.fillRect (juce::Rectangle<float> (r.getX(), upper, r.getWidth(), 1.0f));
            g.fillRect (juce::Rectangle<float> (r.getX(), laneLowerY (r, level), r.getWidth(), 1.0f));
            drawTextLine (g, minusNumber (level, 0),
                { r.getX() - dbLabelOffset, upper - dbLabelHalfHeight, dbLabelWidth, 2.0f * dbLabelHalfHeight },
                fonts::dmMonoRegular (axisLabelHeight), centredRight, axisColour, 0.0f, true);
        }

        g.setColour (palette::grid.brighter (0.25f));
        g.fillRect (juce::Rectangle<float> (r.getX(), r.getCentreY(), r.getWidth(), 1.0f));

        g.setColour (withByteAlpha (palette::grid, 0x8c));
        // j runs from 1 to 7, giving seven interior lines; the two edges are left to the frame.
        // For example, a width of 800 puts a line every 100 units.
        for (int j = 1; j < timeDivisions; ++j)
            g.fillRect (juce::Rectangle<float> (
                r.getX() + (float) j * r.getWidth() / timeDivisions, r.getY(), 1.0f, r.getHeight()));

        g.setColour (palette::grid.brighter (0.1f));
        // The 1-unit frame is drawn half a unit outside the plot, so it surrounds the plot instead
        // of covering its edge columns; jmax keeps the size from going negative.
        g.drawRect (juce::Rectangle<float> (r.getX() - 0.5f, r.getY() - 0.5f, juce::jmax (r.getWidth() + 1.0f, 0.0f),
                        juce::jmax (r.getHeight() + 1.0f, 0.0f)),
            1.0f);

        g.setColour (withByteAlpha (white, 0x05));
        // The panel runs from inset past the plot's right edge to inset before the component edge;
        // its width is clamped at 0 for narrow views.
        g.fillRoundedRectangle (
            juce::Rectangle<float> (r.getRight() + labelPanelInset, r.getY(),
                juce::jmax (w - r.getRight() - 2.0f * labelPanelInset, 0.0f), juce::jmax (r.getHeight(), 0.0f)),
            2.0f);
    }

    const auto c = inputCaptionArea;
    drawTextLine (g, "dB", { c.getX() - dbLabelOffset, c.getY(), dbLabelWidth, c.getHeight() },
        fonts::jostMedium (captionLabelHeight), centredRight, axisColour, 0.0f, true);

    const auto a = timeAxisArea;
    // The values passed are -8 at i = 0 through -1 at i = 7, each label 3 units right of its
    // division line. The right edge has no number because it is labelled NOW.
    for (int i = 0; i < timeDivisions; ++i)
        drawTextLine (g, minusNumber ((float) -(timeDivisions - i), 0) + " s",
            { a.getX() + (float) i * a.getWidth() / timeDivisions + 3.0f, a.getY(), 44.0f, a.getHeight() },
            fonts::dmMonoRegular (axisLabelHeight), centredLeft, axisColour, 0.0f, true);
    // Right-aligned in a 42-unit box that ends 2 units before the axis's right edge.
    drawTextLine (g, "NOW", { a.getRight() - 44.0f, a.getY(), 42.0f, a.getHeight() },
        fonts::jostMedium (captionLabelHeight), centredRight, axisColour, 0.12f, true);
}

// Drawn in component units onto the gloss image. A white fade covers glossShareOfHeight of the
// height, and a dark shadow fades out over the top sheenFadeUnits.
void ScopeView::paintGloss (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto sheenHeight = juce::jmax (glossShareOfHeight * h, 0.0f);

    g.setGradientFill (juce::ColourGradient (
        withByteAlpha (white, 0x0e), 0.0f, 0.0f, white.withAlpha (0.0f), 0.0f, glossShareOfHeight * h, false));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, sheenHeight));

    g.setGradientFill (juce::ColourGradient (
        withByteAlpha (black, 0x80), 0.0f, 0.0f, black.withAlpha (0.0f), 0.0f, sheenFadeUnits, false));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, sheenFadeUnits));
}

// Worked example: at scale 1 this is 3 + ceil (12.2) + 2 = 18 columns; at scale 2 it is 6 + ceil
// (24.4) + 2 = 33.
int ScopeView::phraseReachColumns() const noexcept
{
    // A segment spans up to one point step; its mitred joints and the smoothing pixel lie beyond.
    return phrasePointStep (pixelScale) + (int) std::ceil (phraseReachUnits * pixelScale) + 2;
}

// Draws columns from..to only. Input columns always count as present; output columns count only
// where hasOutput is nonzero. hasOutput is read whenever there is data and the lane is the output
// lane, so it must be at least as long as belowFloor.
void ScopeView::paintTraces (juce::Graphics& g, juce::Rectangle<float> r, bool isInput, int from, int to)
{
    const auto n = (int) columns.belowFloor.size();
    const auto showsData = hasDataToShow() && n > 0;
    const auto ref = (float) settings.referenceLevel();
    const auto laneColour = isInput ? palette::inputTrace : palette::outputTrace;
    const auto grid = columnGrid (r, pixelScale);
    const auto present = [&] (int i) { return isInput || columns.hasOutput[(std::size_t) i] != 0; };
    // Envelopes and the phrase line need column 0 to be present; without it, the output lane shows
    // only the shading.
    const auto showsColumns = showsData && present (0);
    // Example: from -5 and to 1000 with n 600 become 0 and 600; a `to` below `from` is raised to
    // `from`, which gives an empty range.
    from = juce::jlimit (0, n, from);
    to = juce::jlimit (from, n, to);

    // The clip keeps the shading, and the phrase strokes computed beyond from..to, inside the
    // lane; restoreState at the end undoes it.
    g.saveState();
    g.reduceClipRegion (r.toNearestInt());

    if (showsData)
    {
        // Runs cut at the columns drawn: the shading covers whole columns, so the pieces draw the same.
        for (int i = from; i < to;)
        {
            if (! present (i) || columns.belowFloor[(std::size_t) i] == 0)
            {
                ++i;
                continue;
            }
            auto j = i + 1;
            while (j < to && present (j) && columns.belowFloor[(std::size_t) j] != 0)
                ++j;
            const auto x = grid.left (i), width = grid.left (j) - x;
            g.setColour (underFloorShade.withAlpha (0.8f));
            g.fillRect (juce::Rectangle<float> (x, r.getY(), width, r.getHeight()));
            g.setColour (palette::underFloor.withAlpha (0.6f));
            g.fillRect (juce::Rectangle<float> (x, r.getBottom() - underFloorBandHeight, width, underFloorBandHeight));
            i = j;
        }
    }

    if (showsColumns)
    {
        const auto& peaks = isInput ? columns.inputPeakDb : columns.outputPeakDb;
        const auto& levels = isInput ? columns.inputLevelDb : columns.outputLevelDb;
        // end is the first column without output, or n for the input lane, so the output envelopes
        // stop at the first gap even if later columns have output. It is then capped at `to`.
        auto end = 0;
        while (end < n && present (end))
            ++end;
        end = juce::jmin (end, to);
        // Three layers, each filled one rectangle at a time: a rectangle list builds and sorts an edge
        // table over the whole lane for every layer, which was most of the scope's cost. At whole pixel
        // scales the columns never share a pixel, so only the smoothed top and bottom rows of a rectangle
        // may come out one step of 255 apart from the list's (the renderer rounds the two ways apart).
        g.setColour (laneColour.withAlpha (0.26f));
        for (int i = from; i < end; ++i)
        {
            const auto top = laneUpperY (r, peaks[(std::size_t) i]), bottom = laneLowerY (r, peaks[(std::size_t) i]);
            if (bottom - top > minimumEnvelopeHeight)
                g.fillRect (juce::Rectangle<float> (grid.left (i), top, grid.columnWidth, bottom - top));
        }

        g.setColour (laneColour.withAlpha (0.62f));
        for (int i = from; i < end; ++i)
        {
            const auto top = laneUpperY (r, levels[(std::size_t) i]), bottom = laneLowerY (r, levels[(std::size_t) i]);
            if (bottom - top > minimumEnvelopeHeight)
                g.fillRect (juce::Rectangle<float> (grid.left (i), top, grid.columnWidth, bottom - top));
        }

        g.setColour (laneColour.withAlpha (0.95f));
        for (int i = from; i < end; ++i)
        {
            const auto top = laneUpperY (r, levels[(std::size_t) i]), bottom = laneLowerY (r, levels[(std::size_t) i]);
            if (bottom - top <= minimumEnvelopeHeight)
                continue;

            const juce::Rectangle<float> upperEdge (grid.left (i), top, grid.columnWidth, envelopeEdge),
                lowerEdge (grid.left (i), bottom - envelopeEdge, grid.columnWidth, envelopeEdge);

            // Example: an envelope 1.5 high is below 2 edges, so its two 1-unit edges overlap by
            // 0.5 and go through the list branch.
            if (bottom - top >= 2.0f * envelopeEdge)
            {
                g.fillRect (upperEdge);
                g.fillRect (lowerEdge);
            }
            else
            {
                // The two edges overlap: as one list their coverage adds up instead of blending twice.
                juce::RectangleList<float> both;
                both.addWithoutMerging (upperEdge);
                both.addWithoutMerging (lowerEdge);
                g.fillRectList (both);
            }
        }

        // The line around the columns drawn, far enough either side that its strokes (mitred joints
        // reach three widths) over these columns come out as the whole line's.
        const auto reach = phraseReachColumns();
        // The input lane passes no presence vector; the output lane passes hasOutput. Both shadows
        // are drawn first, then the white off-target line, then the on-target colour, so the
        // bright strokes sit on top of every shadow.
        const auto lines = makePhraseLines (isInput ? columns.inputAverageLoudness : columns.outputAverageLoudness,
            isInput ? nullptr : &columns.hasOutput, columns.firstColumn, phrasePointStep (pixelScale), grid, r, ref,
            from > 0 ? from - reach : 0, to < n ? to + reach : n);
        g.setColour (withByteAlpha (black, 0x8c));
        g.strokePath (lines.offTarget, lineStroke (phraseShadowThickness));
        g.strokePath (lines.onTarget, lineStroke (phraseShadowThickness));
        g.setColour (withByteAlpha (white, 0xeb));
        g.strokePath (lines.offTarget, lineStroke (offTargetThickness));
        g.setColour (palette::onTarget);
        g.strokePath (lines.onTarget, lineStroke (onTargetThickness));
    }

    g.restoreState();
}

// Always draws the dashed target line. The input lane adds dashed floor lines at both the upper
// and lower position; the output lane adds the gain range band with dashed edges, a faint
// zero-gain line and the gain curve. Labels come after restoreState, so they can be drawn outside
// the plot.
void ScopeView::paintOverlays (juce::Graphics& g, juce::Rectangle<float> r, bool isInput)
{
    const auto n = (int) columns.belowFloor.size();
    const auto showsData = hasDataToShow() && n > 0;
    const auto ref = (float) settings.referenceLevel();
    const auto grid = columnGrid (r, pixelScale);
    const auto showsColumns = showsData && (isInput || columns.hasOutput[0] != 0);

    g.saveState();
    g.reduceClipRegion (r.toNearestInt());

    g.setColour (withByteAlpha (palette::legend, 0xd9));
    drawDashedLine (g, r.getX(), r.getRight(), laneUpperY (r, ref), 6.0f, 4.0f, 1.0f);

    const auto floorDb = (float) settings.floor;
    const auto range = (float) settings.range;

    if (isInput)
    {
        g.setColour (palette::alert.withAlpha (0.9f));
        drawDashedLine (g, r.getX(), r.getRight(), laneUpperY (r, floorDb), 4.0f, 3.0f, 1.0f);
        drawDashedLine (g, r.getX(), r.getRight(), laneLowerY (r, floorDb), 4.0f, 3.0f, 1.0f);
    }
    else
    {
        const auto y1 = gainToY (range), y2 = gainToY (-range);
        g.setColour (palette::accent.withAlpha (0.08f));
        g.fillRect (juce::Rectangle<float> (r.getX(), y1, r.getWidth(), y2 - y1));
        g.setColour (palette::accent.withAlpha (0.5f));
        drawDashedLine (g, r.getX(), r.getRight(), y1, 2.0f, 3.0f, 1.0f);
        drawDashedLine (g, r.getX(), r.getRight(), y2, 2.0f, 3.0f, 1.0f);
        g.setColour (palette::accent.withAlpha (0.25f));
        g.fillRect (juce::Rectangle<float> (r.getX(), gainToY (0.0f), r.getWidth(), 1.0f));

        if (showsColumns)
        {
            // j ends as the last index of the leading run of output columns. For example,
            // hasOutput 1 1 1 0 1 gives j = 2, so the curve stops before the gap.
            auto j = 0;
            while (j + 1 < n && columns.hasOutput[(std::size_t) j + 1] != 0)
                ++j;

            juce::Path curve;
            auto previousY = gainToY (columns.gainDb[0]);
            curve.startNewSubPath (grid.centre (0), previousY);
            auto lastAdded = 0;

            for (int i = 1; i <= j; ++i)
            {
                const auto x = grid.centre (i);
                const auto y = gainToY (columns.gainDb[(std::size_t) i]);
                // Worked example: the gain moves at column 5 and the last point added was column
                // 2. The curve first runs flat at the old y to one column width before x5, then
                // steps to the new y.
                if (std::abs (y - previousY) > gainStepThreshold)
                {
                    // Hold the old gain up to this column, then step: the curve shows when it moved.
                    if (lastAdded != i - 1)
                        curve.lineTo (x - grid.columnWidth, previousY);
                    curve.lineTo (x, y);
                    lastAdded = i;
                }
                else if (i == j)
                {
                    curve.lineTo (x, y);
                    lastAdded = i;
                }
                previousY = y;
            }

            g.setColour (withByteAlpha (black, 0x80));
            g.strokePath (curve, juce::PathStrokeType (gainShadowThickness));
            g.setColour (palette::accent);
            g.strokePath (curve, juce::PathStrokeType (gainThickness));
        }
    }

    g.restoreState();

    // TARGET is always shown; FLOOR for input, RANGE and GAIN for output. A floor below -60 dB
    // shows a down triangle instead of its unit.
    std::vector<ScopeLabel> labels;
    labels.push_back ({ laneUpperY (r, ref), "TARGET", minusNumber (ref, 1) + " LUFS", palette::legend });
    if (isInput)
    {
        const auto floorValue = minusNumber (floorDb, 1) + (floorDb >= lowestDbOnScale ? " dBFS" : " " + downTriangle);
        labels.push_back ({ laneUpperY (r, floorDb), "FLOOR", floorValue, palette::alert });
    }
    else
    {
        labels.push_back (
            { gainToY (range), "RANGE", plusMinusSign + juce::String ((double) range, 1) + " dB", palette::accent });
        labels.push_back ({ gainToY (0.0f), "GAIN", "0 dB", withByteAlpha (palette::accent, 0xd9) });
    }

    // The stable sort keeps insertion order for labels at the same y. positions come back
    // index-matched to the sorted labels, and spreadLabelPositions keeps them within labelMargin
    // of the lane's edges.
    std::stable_sort (
        labels.begin(), labels.end(), [] (const ScopeLabel& a, const ScopeLabel& b) { return a.y < b.y; });
    std::vector<float> ys;
    for (const auto& label : labels)
        ys.push_back (label.y);
    const auto positions = spreadLabelPositions (ys, r.getY() + labelMargin, r.getBottom() - labelMargin);

    const auto w = (float) getWidth();
    for (std::size_t i = 0; i < labels.size(); ++i)
    {
        const auto& label = labels[i];
        const auto p = positions[i];
        g.setColour (withByteAlpha (label.colour, 0x8c));
        // The leader joins the true level at the plot edge to the label's spread position.
        g.drawLine (r.getRight() + leaderFrom, label.y, r.getRight() + leaderTo, p, 1.0f);

        LabelRow row;
        row.addText (label.name, fonts::jostBold (captionLabelHeight), label.colour, 0.08f, 4.0f);
        row.addText (label.value, fonts::dmMonoRegular (9.0f), withByteAlpha (label.colour, 0xeb), 0.0f, 5.0f);
        // The row is clipped to the space right of the plot, less 12 units.
        row.draw (g, r.getRight() + labelRowFrom,
            { r.getRight() + labelAreaFrom, p - labelHalfHeight, w - r.getRight() - 12.0f, 2.0f * labelHalfHeight });
    }
}
} // namespace qln::ui
