#include "editor/ScopeView.h"

#include "ui/PaintingNotation.h"

#include <cmath>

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
} // namespace

ScopeView::ScopeView()
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

void ScopeView::setData (std::shared_ptr<const ScopeData> newData, int newMode)
{
    data = std::move (newData);
    mode = data != nullptr ? newMode : 0;
    rebuildColumns();
    repaint();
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

    g.setOpacity (1.0f);
    g.drawImage (background, { 0.0f, 0.0f, w, h }, juce::RectanglePlacement::stretchToFit);

    paintOverlays (g, inputPlotArea, true);
    paintOverlays (g, outputPlotArea, false);

    paintCaption (g, true);
    paintCaption (g, false);
    paintStatus (g);

    if (!hasDataToShow())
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
} // namespace qln::ui
