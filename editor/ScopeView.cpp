#include "editor/ScopeView.h"

#include "ui/PaintingNotation.h"

#include <cmath>
#include <cstring>

namespace qln::ui
{
using namespace notation;

namespace
{
// Layout, units.
constexpr float headerHeight = 28.0f, headerGap = 4.0f, bottomMargin = 3.0f, axisHeight = 15.0f;
constexpr float leftMargin = 40.0f;   // the dB labels
constexpr float rightMargin = 124.0f; // the side labels
constexpr float captionHeight = 18.0f, laneGap = 6.0f;

// A column count that lands a hair below a whole number (832 x 1.25 as a float) must not lose a column.
constexpr float columnCountTolerance = 0.001f;

constexpr float minimumPixelScale = 0.25f;
constexpr float scaleChangeThreshold = 0.01f; // smaller moves of the pixel density change nothing

constexpr float gainScaleOfRange = 1.1f, minimumGainScaleDb = 20.0f;
constexpr float laneEdgeInset = 2.0f;
constexpr float bottomEdgeAlpha = 0.07f;

/** The physical pixels a lane's content may touch: its plot area clipped to whole units, as painted. */
juce::Rectangle<int> lanePixels (juce::Rectangle<float> plot, float scale)
{
    return (plot.toNearestInt().toFloat() * scale).getSmallestIntegerContainer();
}
} // namespace

ScopeView::ScopeView()
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

void ScopeView::setData (std::shared_ptr<const ScopeData> newData, int newMode)
{
    const auto showedData = hasDataToShow();
    data = std::move (newData);
    mode = data != nullptr ? newMode : 0;
    rebuildColumns();

    // New data changes the lanes and the header (state and evenness) only; captions, side labels and
    // axes follow the settings, which the editor repaints itself. Help lines cross the output caption.
    if (showedData && hasDataToShow())
    {
        repaint (headerArea.getSmallestIntegerContainer());
        repaint (inputPlotArea.getSmallestIntegerContainer());
        repaint (outputPlotArea.getSmallestIntegerContainer());
    }
    else
    {
        repaint();
    }
}

void ScopeView::resized()
{
    //  +--------------------------------------------------+
    //  | header                                           |
    //  |     +- INPUT caption ------------------+         |
    //  | dB  |  input plot                      | labels  |
    //  |     +- OUTPUT caption -----------------+         |
    //  | dB  |  output plot                     | labels  |
    //  |     |  time axis                       |         |
    //  +--------------------------------------------------+
    const auto w = (float) getWidth(), h = (float) getHeight();

    const auto header = juce::jmin (h, headerHeight);
    headerArea = { 0.0f, 0.0f, w, header };

    const auto gap1 = juce::jmin (h - header, headerGap);
    const auto top = header + gap1;
    auto rest = h - header - gap1;
    rest -= juce::jmin (rest, bottomMargin);

    const auto plotWidth = juce::jmax (juce::jmax (w - leftMargin, 0.0f) - rightMargin, 0.0f);
    const auto axis = juce::jmin (rest, axisHeight);
    timeAxisArea = { leftMargin, top + rest - axis, plotWidth, axis };

    const auto laneSpace = rest - axis;
    const auto nominal = (laneSpace - 2.0f * captionHeight - laneGap) * 0.5f + captionHeight;

    // Below 6 units of lane space the nominal height turns negative; a lane then has none.
    const auto a = juce::jmax (0.0f, juce::jmin (laneSpace, nominal));
    const auto inputCaption = juce::jmin (a, captionHeight);
    inputCaptionArea = { leftMargin, top, plotWidth, inputCaption };
    inputPlotArea = { leftMargin, top + inputCaption, plotWidth, a - inputCaption };

    const auto gap2 = juce::jmin (laneSpace - a, laneGap);
    const auto outputTop = top + a + gap2;
    const auto b = juce::jmax (0.0f, juce::jmin (laneSpace - a - gap2, nominal));
    const auto outputCaption = juce::jmin (b, captionHeight);
    outputCaptionArea = { leftMargin, outputTop, plotWidth, outputCaption };
    outputPlotArea = { leftMargin, outputTop + outputCaption, plotWidth, b - outputCaption };

    background = {};
    rebuildColumns();
}

int ScopeView::columnCount() const noexcept
{
    return juce::jmax (1, (int) std::floor (pixelScale * inputPlotArea.getWidth() + columnCountTolerance));
}

void ScopeView::rebuildColumns()
{
    ScopeColumns newColumns;
    makeScopeColumns (newColumns, data != nullptr ? *data : ScopeData(), columnCount());
    columns = std::move (newColumns);
    stats = data != nullptr ? makeScopeLoudnessStats (*data) : ScopeLoudnessStats();
}

float ScopeView::gainToY (float gain) const
{
    const auto r = outputPlotArea;
    const auto half = r.getHeight() / 2.0f;
    const auto scale = juce::jmax (gainScaleOfRange * (float) settings.range, minimumGainScaleDb);
    return r.getY() + half - (half - laneEdgeInset) * juce::jlimit (-1.0f, 1.0f, gain / scale);
}

void ScopeView::paint (juce::Graphics& g)
{
    const auto physicalScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto w = (float) getWidth(), h = (float) getHeight();

    if (const auto s = juce::jmax (physicalScale, minimumPixelScale); std::abs (s - pixelScale) > scaleChangeThreshold)
    {
        pixelScale = s;
        rebuildColumns();
    }

    if (background.isNull() || std::abs (physicalScale - backgroundScale) > scaleChangeThreshold)
        renderBackground (physicalScale);

    // The kept lane picture lands pixel for pixel only at whole scales; elsewhere the background is
    // resampled, and traces drawn over it directly stay as sharp as they were.
    if (physicalScale == std::round (physicalScale))
    {
        updateLanes();
        g.setOpacity (1.0f);
        g.drawImage (lanes, { 0.0f, 0.0f, w, h }, juce::RectanglePlacement::stretchToFit);
    }
    else
    {
        lanes = {};
        g.setOpacity (1.0f);
        g.drawImage (background, { 0.0f, 0.0f, w, h }, juce::RectanglePlacement::stretchToFit);
        const auto n = (int) columns.belowFloor.size();
        paintTraces (g, inputPlotArea, true, 0, n);
        paintTraces (g, outputPlotArea, false, 0, n);
    }

    paintOverlays (g, inputPlotArea, true);
    paintOverlays (g, outputPlotArea, false);

    paintCaption (g, true);
    paintCaption (g, false);
    paintStatus (g);

    if (! hasDataToShow())
        paintHelpLines (g);

    if (learn.active)
        paintLearnSweep (g);

    if (messageAlpha > 0.01f && learn.message.isNotEmpty())
        paintLearnMessage (g);

    g.setOpacity (1.0f);
    g.drawImage (
        gloss, { 0.0f, 0.0f, w, juce::jmax (glossShareOfHeight * h, 0.0f) }, juce::RectanglePlacement::stretchToFit);

    g.setColour (withAlpha (white, bottomEdgeAlpha));
    g.fillRect (juce::Rectangle<float> (0.0f, h - 1.0f, w, 1.0f));
}
std::vector<ScopeView::TraceColumn> ScopeView::traceColumns (bool isInput) const
{
    const auto n = (int) columns.belowFloor.size();
    std::vector<TraceColumn> result ((std::size_t) n);
    auto envelope = true; // the envelopes stop at the first column without output
    for (int i = 0; i < n; ++i)
    {
        const auto k = (std::size_t) i;
        auto& c = result[k];
        c.present = isInput || columns.hasOutput[k] != 0 ? 1 : 0;
        envelope = envelope && c.present != 0;
        c.envelope = envelope ? 1 : 0;
        c.belowFloor = columns.belowFloor[k];
        c.peakDb = isInput ? columns.inputPeakDb[k] : columns.outputPeakDb[k];
        c.levelDb = isInput ? columns.inputLevelDb[k] : columns.outputLevelDb[k];
        c.phraseDb = isInput ? columns.inputAverageLoudness[k] : columns.outputAverageLoudness[k];
    }
    return result;
}

void ScopeView::updateLanes()
{
    // While audio plays the whole history moves a few columns a frame. Drawing thousands of envelope
    // rectangles and the phrase strokes again each time was most of the editor's cost, so the picture
    // is kept, moved by whole columns (physical pixels), and only columns whose content changed are
    // drawn again, with enough neighbours for the strokes that reach them. The lane ground is the same
    // in every column but on the time lines, so those columns (and the ones that moved off them) are
    // drawn again too. Every column drawn goes through paintTraces over the background's own pixels, in
    // the order of a full paint.
    const auto n = (int) columns.belowFloor.size();
    auto input = traceColumns (true), output = traceColumns (false);
    const auto showData = hasDataToShow();
    const auto reference = settings.referenceLevel();
    const auto shift = columns.firstColumn - lanesFirstColumn;

    const auto redrawAll = lanes.isNull() || lanesBackground != backgroundRenders || lanesShowData != showData
                           || lanesReference != reference || (int) lanesInput.size() != n
                           || std::abs (pixelScale - backgroundScale) > 1.0e-6f || shift < 0 || shift >= n;

    if (redrawAll)
    {
        lanes = background.createCopy();
        redrawLaneColumns (inputPlotArea, true, 0, n);
        redrawLaneColumns (outputPlotArea, false, 0, n);
    }
    else
    {
        const auto d = (int) shift;
        const auto s = backgroundScale;
        const auto reach = phraseReachColumns();

        for (const auto isInput : { true, false })
        {
            const auto r = isInput ? inputPlotArea : outputPlotArea;
            const auto& now = isInput ? input : output;
            const auto& before = isInput ? lanesInput : lanesOutput;
            const auto x0 = juce::roundToInt (pixelScale * r.getX());

            if (d > 0)
            {
                const auto area = lanePixels (r, s).getIntersection (lanes.getBounds());
                juce::Image::BitmapData pixels (lanes, juce::Image::BitmapData::readWrite);
                for (int y = area.getY(); y < area.getBottom(); ++y)
                {
                    auto* row = pixels.getPixelPointer (area.getX(), y);
                    std::memmove (
                        row, row + d * pixels.pixelStride, (std::size_t) ((area.getWidth() - d) * pixels.pixelStride));
                }
            }

            std::vector<std::uint8_t> dirty ((std::size_t) n + 1, 0);
            const auto mark = [&] (int from, int to)
            {
                for (int i = juce::jmax (0, from); i < juce::jmin (n, to); ++i)
                    dirty[(std::size_t) i] = 1;
            };

            for (int i = 0; i < n; ++i)
                if (i + d >= n || now[(std::size_t) i] != before[(std::size_t) (i + d)])
                    mark (i - reach, i + reach + 1);

            if (d > 0)
            {
                // The line now starts at another column; and the time lines stayed where they were.
                mark (0, reach);
                for (int j = 1; j < 8; ++j)
                {
                    const auto x = r.getX() + (float) j * r.getWidth() / 8.0f;
                    const auto first = (int) std::floor (x * s) - x0, last = (int) std::ceil ((x + 1.0f) * s) - x0;
                    mark (first - d, last);
                }
            }

            for (int i = 0; i < n;)
            {
                if (dirty[(std::size_t) i] == 0)
                {
                    ++i;
                    continue;
                }
                auto j = i;
                while (j < n && dirty[(std::size_t) j] != 0)
                    ++j;
                redrawLaneColumns (r, isInput, i, j);
                i = j;
            }
        }
    }

    lanesInput = std::move (input);
    lanesOutput = std::move (output);
    lanesFirstColumn = columns.firstColumn;
    lanesBackground = backgroundRenders;
    lanesShowData = showData;
    lanesReference = reference;
}

void ScopeView::redrawLaneColumns (juce::Rectangle<float> r, bool isInput, int from, int to)
{
    const auto n = (int) columns.belowFloor.size();
    const auto s = backgroundScale;
    const auto lane = lanePixels (r, s).getIntersection (lanes.getBounds());
    const auto x0 = juce::roundToInt (pixelScale * r.getX());

    // The first and the last column own whatever of the lane lies beyond them.
    const auto left = from == 0 ? lane.getX() : x0 + from;
    const auto right = to >= n ? lane.getRight() : x0 + to;
    const auto area = lane.withLeft (juce::jmax (left, lane.getX())).withRight (juce::jmin (right, lane.getRight()));
    if (area.isEmpty())
        return;

    {
        const juce::Image::BitmapData source (background, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData target (lanes, juce::Image::BitmapData::writeOnly);
        for (int y = area.getY(); y < area.getBottom(); ++y)
            std::memcpy (target.getPixelPointer (area.getX(), y), source.getPixelPointer (area.getX(), y),
                (std::size_t) (area.getWidth() * target.pixelStride));
    }

    juce::Graphics g (lanes);
    g.reduceClipRegion (area);
    g.addTransform (juce::AffineTransform::scale (s));
    paintTraces (g, r, isInput, from, to);
    lanesColumnsDrawn += to - from;
}
} // namespace qln::ui
