/*
 * Draws a frequency plot in which a zone between two frequency parameters is shaded, with the
 * analyser's spectrum, a hold-back curve, draggable edge handles and a header read-out. Two
 * attachments keep lowHz and highHz in step with the parameters and repaint on every change; mouse
 * drags write back through the same attachments inside host gestures. A frame paints the cached
 * background, then fills columnWeights from the band's response, and the three shading fills read
 * those weights through one strip image. The spectrum, the hold-back curve and the plot shading
 * are clipped to the inner area, while the foot, edges and header are drawn outside it, on top.
 * takeSpectrumChange compares the analyser's levels with what was last drawn.
 */
#include "editor/ZoneView.h"

#include "editor/SpectrumAnalyser.h"
#include "editor/StaticLayer.h"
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
constexpr float axisRowHeight = 13.0f;
constexpr float plotCorner = 3.0f;
constexpr float edgeGrabDistance = 6.0f;
// Used both for hit testing and for the double-click area, which reaches this far above and below
// the plot.
constexpr float grabAbovePlot = 7.0f; // the handles poke into the header: they can be grabbed there

// The parameters' limits, and the band's width limits against the other edge as it was at the press.
constexpr double lowEdgeMinHz = 100.0, lowEdgeMaxHz = 1000.0;
// Both edges share the same parameter limits as the whole band moves, so these also bound how far
// the band can travel.
constexpr double highEdgeMinHz = 150.0, highEdgeMaxHz = 1500.0;
constexpr double widestRatio = 4.0;            // two octaves
const double narrowestRatio = std::cbrt (2.0); // a third of an octave

constexpr double shadingReferenceDb = 6.0; // the band's shading shows the shape of a 6 dB hold-back
// A column whose weight is at or below this stays fully transparent, so faint tails of the
// response leave no tint.
constexpr float shadingThreshold = 0.02f;
constexpr float dimmedFade = 0.4f; // the band's shading while the zone is off
// Each strength multiplies a column's weight: faint across the plot, strong where the spectrum
// covers the band, and strongest in the foot strip under the plot.
constexpr float bandStrength = 0.2f, coveredStrength = 0.85f, footStrength = 0.9f;
constexpr float footHeight = 2.0f;

// The spectrum is sampled every second pixel column, which halves the path's points.
constexpr int spectrumColumnStep = 2;
constexpr double spectrumRangeDb = 60.0;
// With the half-plot cap below, the curve can show at most about 13.3 dB of hold-back before it
// flattens.
constexpr double holdBackFullScaleDb = 26.666668; // the curve's depth in dB per plot height
constexpr double holdBackMaxShare = 0.5;          // the curve stops half way down the plot
constexpr float holdBackGlowWidth = 3.5f;         // the curve's soft stroke under its sharp one
constexpr double readoutFloorDb = 0.05;           // below it the read-out shows 0.0

// The labels match these frequencies index for index; renderBackground walks both with the same
// index.
const double gridHz[] = { 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0 };
const char* const gridLabels[] = { "100", "200", "500", "1k", "2k", "5k" };

const juce::Colour plotTop { 0xff0d1114 }, plotBottom { 0xff06080a };
const juce::Colour handleLight { 0xffffd08a }, handleDark { 0xffc7720e };
const juce::Colour holdBackText { 0xffff8f7a };

/** `value` limited to lower .. upper, where the lower bound wins when the bounds cross. */
double clampLowerFirst (double value, double lower, double upper) noexcept
{
    // Example: value 50, lower 200, upper 150: min gives 50, max gives 200, so the lower bound
    // wins even though it lies above the upper one.
    return std::max (lower, std::min (value, upper));
}

juce::Font headerLabelFont() { return fonts::jostBold (9.52f); }

/** How high a spectrum level reaches, as a share (0..1) of the plot's height: the plot shows the
    analyser's top level and the 60 dB below it. */
double shareOfPlot (double db, double topDb)
{
    // Example: topDb -10 puts the bottom at -70, so -40 dB reaches 0.5 of the plot, and anything
    // below -70 dB sits at 0.
    const auto bottomDb = topDb - spectrumRangeDb;
    return std::clamp ((db - bottomDb) / spectrumRangeDb, 0.0, 1.0);
}
} // namespace

// sendInitialUpdate loads each parameter's current value into lowHz and highHz, so the band is
// right before the first paint and before any drag reads it.
ZoneView::ZoneView (juce::RangedAudioParameter& low, juce::RangedAudioParameter& high)
    : lowParameter (low)
    , highParameter (high)
{
    // Each edge keeps its parameter's value and repaints the band when it moves.
    const auto follow = [this] (juce::RangedAudioParameter& parameter, double& hz)
    {
        return std::make_unique<juce::ParameterAttachment> (
            parameter,
            [this, &hz] (float value)
            {
                // hz is a reference to the member itself, which is how one lambda serves both
                // edges.
                hz = value;
                repaint();
            },
            nullptr);
    };
    lowAttachment = follow (lowParameter, lowHz);
    highAttachment = follow (highParameter, highHz);
    lowAttachment->sendInitialUpdate();
    highAttachment->sendInitialUpdate();
}

ZoneView::~ZoneView()
{
    // The attachments call back into the view: they go first.
    lowAttachment.reset();
    highAttachment.reset();
}

float ZoneView::xOfFrequency (double hz) const noexcept
{
    // Logarithmic mapping: a frequency at the geometric mean of lowestHz and highestHz lands
    // mid-width. Anything below 1 Hz is treated as 1, which keeps the log finite.
    return innerArea.getX()
           + innerArea.getWidth()
                 * (float) (std::log (std::max (1.0, hz) / lowestHz) / std::log (highestHz / lowestHz));
}

double ZoneView::frequencyAtX (float x) const noexcept
{
    // Inverse of xOfFrequency. The width is floored at 1 so an empty inner area gives no division
    // by zero.
    return lowestHz
           * std::pow (highestHz / lowestHz, (double) (x - innerArea.getX()) / std::max (innerArea.getWidth(), 1.0f));
}

void ZoneView::resized()
{
    // | header (16): caption left, read-out right; handles poke up into it          |
    // | plot: | inner area: spectrum, band, hold-back                             |  |
    // |       | axis row (13): 100 200 500 1k 2k 5k                               |  |
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Every size is floored at 0 so a very small view gives empty, not negative, rectangles.
    plotArea = { 0.0f, headerHeight, w, std::max (h - headerHeight, 0.0f) };
    innerArea = { 1.0f, headerHeight + 1.0f, std::max (w - 2.0f, 0.0f),
        std::max (std::max (h - headerHeight - 2.0f, 0.0f) - axisRowHeight, 0.0f) };
    // Dropping the cached layer makes the next paint render it again at the new size.
    backgroundImage = {};
}

void ZoneView::renderBackground (juce::Graphics& g) const
{
    const auto p = plotArea, inner = innerArea;

    g.setGradientFill (juce::ColourGradient::vertical (plotTop, p.getY(), plotBottom, p.getBottom()));
    g.fillRoundedRectangle (p, plotCorner);
    g.setColour (black.withAlpha ((juce::uint8) 0x59));
    g.fillRect (inner);

    // Grid lines are snapped to whole pixels so each stays one sharp pixel wide.
    g.setColour (palette::grid.withAlpha ((juce::uint8) 0xcc));
    for (const auto hz : gridHz)
        g.fillRect ((float) juce::roundToInt (xOfFrequency (hz)), inner.getY(), 1.0f, inner.getHeight());

    g.setColour (palette::grid.brighter (0.1f));
    g.drawRect (inner.expanded (0.5f), 1.0f);
    g.setColour (white.withAlpha ((juce::uint8) 0x21));
    g.drawRoundedRectangle (p.reduced (0.5f), plotCorner, 1.0f);

    const auto axisFont = fonts::dmMonoRegular (8.5f);
    for (std::size_t i = 0; i < std::size (gridHz); ++i)
        drawTextLine (g, gridLabels[i], { xOfFrequency (gridHz[i]) - 15.0f, inner.getBottom() + 2.0f, 30.0f, 10.0f },
            axisFont, juce::Justification::centred, palette::legendDim.withAlpha ((juce::uint8) 0xbf));

    drawTextLine (g, "INPUT", { inner.getX(), 2.0f, 60.0f, 12.0f }, headerLabelFont(), juce::Justification::centredLeft,
        palette::inputTrace.withAlpha ((juce::uint8) 0xe6), 0.22f);

    g.setGradientFill (juce::ColourGradient::vertical (
        white.withAlpha ((juce::uint8) 0x0d), p.getY(), white.withAlpha ((juce::uint8) 0), p.getCentreY()));
    // A faint sheen fading out over the plot's top half.
    g.fillRect (p.getX() + 1.0f, p.getY() + 1.0f, p.getWidth() - 2.0f, p.getHeight() / 2.0f);
}

void ZoneView::setShadingFill (juce::Graphics& g, int x0, float strength, float fade)
{
    // One row of physical pixels, repeated down whatever is filled: one plain blit instead of a rectangle
    // per column, which matters under the spectrum's clip path (about 700 clipped fills a frame otherwise).
    const auto scale = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 0.01f);
    const auto columns = (int) columnWeights.size();
    // Example: 300 columns at scale 2 give a 600-pixel strip, and pixel 5 reads column 2. With no
    // columns the strip is 1 pixel wide; its column index comes out as -1, so it reads weight 0
    // and stays transparent.
    const auto width = std::max (1, (int) std::ceil ((float) columns * scale));
    // The strip is reused across frames and only made again when its width changes.
    if (shadingStrip.isNull() || shadingStrip.getWidth() != width)
        shadingStrip = juce::Image (juce::Image::ARGB, width, 1, true);

    {
        const juce::Image::BitmapData pixels (shadingStrip, juce::Image::BitmapData::writeOnly);
        for (int p = 0; p < width; ++p)
        {
            const auto column = std::min ((int) ((float) p / scale), columns - 1);
            const auto weight = column >= 0 ? columnWeights[(std::size_t) column] : 0.0f;
            // Example: weight 0.5, strength 0.2 and fade 1 give round(255 × 0.1) = 26.
            const auto alpha =
                weight > shadingThreshold ? juce::roundToInt (255.0f * std::min (weight * strength * fade, 1.0f)) : 0;
            pixels.setPixelColour (p, 0, palette::alert.withAlpha ((juce::uint8) alpha));
        }
    }

    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality); // whole columns, not blended ones
    // Scaling by 1 / scale maps one strip pixel to one physical pixel, and the translation lines
    // the strip's first pixel up with column x0. Callers must have filled columnWeights for the
    // current band first, as paint does.
    g.setFillType (
        juce::FillType (shadingStrip, juce::AffineTransform::scale (1.0f / scale).translated ((float) x0, 0.0f)));
}

void ZoneView::paint (juce::Graphics& g)
{
    // Painted before anything else, so the plot's rounded corners show the panel behind them.
    if (paintBackdrop)
        paintBackdrop (g);

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (isLayerStale (backgroundImage, backgroundScale, scale))
    {
        backgroundImage =
            renderLayer (getWidth(), getHeight(), scale, [this] (juce::Graphics& layer) { renderBackground (layer); });
        backgroundScale = scale;
    }

    g.drawImage (backgroundImage, getLocalBounds().toFloat());

    // Each column is weighted at its pixel centre. Example: a response of -3 dB against the 6 dB
    // reference gives weight 0.5; a boost or 0 dB gives 0.
    const auto band = makeZoneBand (lowHz, highHz);
    const auto fade = zoneEnabled ? 1.0f : dimmedFade;
    const auto inner = innerArea;
    const auto x0 = (int) std::floor (inner.getX());
    const auto x1 = (int) std::ceil (inner.getRight());

    columnWeights.resize ((std::size_t) std::max (x1 - x0, 0));
    for (int x = x0; x < x1; ++x)
        columnWeights[(std::size_t) (x - x0)] = (float) std::clamp (
            -band.responseDb (shadingReferenceDb, frequencyAtX ((float) x + 0.5f)) / shadingReferenceDb, 0.0, 1.0);

    {
        // The clip keeps the shading, spectrum and curve inside the inner area; the scoped states
        // restore the fill and clip afterwards.
        const juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (inner.getSmallestIntegerContainer());
        {
            const juce::Graphics::ScopedSaveState shading (g);
            setShadingFill (g, x0, bandStrength, fade);
            g.fillRect (inner);
        }

        if (analyser != nullptr)
            paintSpectrum (g, x0, x1, fade);

        // The hold-back curve is hidden while the zone is off, whereas the shading only dims.
        if (zoneEnabled)
            paintHoldBack (g, x0, x1);
    }

    {
        // The band's foot under the plot.
        const juce::Graphics::ScopedSaveState shading (g);
        setShadingFill (g, x0, footStrength, fade);
        // Drawn after the clip is restored, so it can sit in the strip just under the inner area.
        g.fillRect (inner.getX(), inner.getBottom(), inner.getWidth(), footHeight);
    }
    // Edges and header come last and unclipped, because the handles reach up into the header.
    paintEdges (g, band);
    paintHeader (g);
}

bool ZoneView::takeSpectrumChange()
{
    // Example: 0.01 / 60 is about 0.00017 of the plot height. Any height that moves more than this
    // counts as a change.
    constexpr double threshold = 0.01 / spectrumRangeDb; // a hundredth of a dB, as a share of the plot
    auto& heights = spectrumHeights;
    // spectrumHeights is a scratch buffer: it is cleared and refilled on every call, and its
    // capacity is kept between calls.
    heights.clear();

    if (analyser != nullptr)
    {
        const auto topDb = analyser->topDb;
        const auto heightOf = [topDb] (double db) { return (float) shareOfPlot (db, topDb); };

        for (const auto db : analyser->displayLevels)
            heights.push_back (heightOf (db));
        // Average levels are appended after the display levels. So the average appearing or
        // disappearing changes the size and counts as a change even if every level stays the same.
        if (analyser->hasAverage)
            for (const auto db : analyser->averageDb)
                heights.push_back (heightOf (db));
    }

    // With no analyser the heights are empty, so a spectrum that was drawn before reports one
    // change and then none.
    auto moved = heights.size() != drawnSpectrum.size();
    for (std::size_t i = 0; ! moved && i < heights.size(); ++i)
        moved = std::abs (heights[i] - drawnSpectrum[i]) > threshold;

    if (moved)
        std::swap (drawnSpectrum, heights); // the two buffers trade places: neither is allocated again
    return moved;
}

// Only called with a non-null analyser; paint checks this first.
void ZoneView::paintSpectrum (juce::Graphics& g, int x0, int x1, float fade)
{
    const auto inner = innerArea;
    const auto yOfLevel = [&] (double db)
    { return inner.getBottom() - inner.getHeight() * (float) shareOfPlot (db, analyser->topDb); };

    juce::Path outline;
    // The outline starts and ends on the bottom edge, so the closed path fills everything under
    // the spectrum.
    outline.startNewSubPath (inner.getX(), inner.getBottom());
    for (int x = x0; x <= x1; x += spectrumColumnStep)
        outline.lineTo (
            (float) x, yOfLevel (SpectrumAnalyser::levelAt (analyser->displayLevels, frequencyAtX ((float) x))));
    outline.lineTo (inner.getRight(), inner.getBottom());
    outline.closeSubPath();

    g.setGradientFill (juce::ColourGradient::vertical (withAlpha (palette::inputTrace, 0.75f), inner.getY(),
        withAlpha (palette::inputTrace, 0.28f), inner.getBottom()));
    g.fillPath (outline);

    {
        // The zone glows strongest where the spectrum covers it.
        const juce::Graphics::ScopedSaveState covered (g);
        // The same outline is filled again with the shading strip, so the band glows strongest
        // where the spectrum covers it.
        setShadingFill (g, x0, coveredStrength, fade);
        g.fillPath (outline);
    }

    if (analyser->hasAverage)
    {
        juce::Path average;
        // Unlike the filled outline, the average is an open line through the same sample columns,
        // starting at x0.
        for (int x = x0; x <= x1; x += spectrumColumnStep)
        {
            const juce::Point<float> point { (float) x,
                yOfLevel (SpectrumAnalyser::levelAt (analyser->averageDb, frequencyAtX ((float) x))) };
            if (x == x0)
                average.startNewSubPath (point);
            else
                average.lineTo (point);
        }

        g.setColour (withAlpha (white, 0.8f));
        g.strokePath (average, juce::PathStrokeType (1.2f));
    }
}

void ZoneView::paintHoldBack (juce::Graphics& g, int x0, int x1) const
{
    const auto band = makeZoneBand (lowHz, highHz);
    const auto inner = innerArea;
    juce::Path curve;

    // Every pixel column is sampled here, not every second one, so the thin stroke stays smooth.
    for (int x = x0; x <= x1; ++x)
    {
        // Example: a response of -8 dB gives a depth of 0.3, so the point sits 30 % of the inner
        // height below its top plus 1 pixel. The depth is capped at 0.5.
        const auto depth =
            std::min (-band.responseDb (holdBackDb, frequencyAtX ((float) x)) / holdBackFullScaleDb, holdBackMaxShare);
        const juce::Point<float> point { (float) x, inner.getY() + 1.0f + inner.getHeight() * (float) depth };

        if (x == x0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }

    // The renderer sizes a stroke's edge table by the clip's height, and a long, shallow curve puts many
    // edges on each of its rows: clipped to the rows the stroke covers, it costs a fraction.
    const juce::Graphics::ScopedSaveState rows (g);
    g.reduceClipRegion (curve.getBounds().expanded (holdBackGlowWidth).getSmallestIntegerContainer());

    g.setColour (withAlpha (palette::alert, 0.3f));
    g.strokePath (curve, juce::PathStrokeType (holdBackGlowWidth));
    g.setColour (palette::alert.brighter (0.15f));
    g.strokePath (curve, juce::PathStrokeType (1.4f));
}

void ZoneView::paintEdges (juce::Graphics& g, const ZoneBand& band) const
{
    const auto p = plotArea;
    const auto colour = zoneEnabled ? palette::accent : palette::legendDim;
    // Edge lines run from just inside the plot's top down to the bottom of the inner area,
    // stopping above the axis labels.
    const auto lineHeight = innerArea.getBottom() - p.getY() - 1.0f;

    for (const auto edgeHz : { band.low, band.high })
    {
        const auto x = xOfFrequency (edgeHz);

        g.setColour (colour.withAlpha ((juce::uint8) 0x38));
        g.fillRect (x - 2.0f, p.getY() + 1.0f, 4.0f, lineHeight);
        g.setColour (colour);
        g.fillRect (x - 0.75f, p.getY() + 1.0f, 1.5f, lineHeight);

        juce::Path handle;
        // Pentagon handle, 11 pixels wide, from 5 above the plot's top edge down to a point 5
        // below it.
        handle.startNewSubPath (x - 5.5f, p.getY() - 5.0f);
        handle.lineTo (x + 5.5f, p.getY() - 5.0f);
        handle.lineTo (x + 5.5f, p.getY() + 1.0f);
        handle.lineTo (x, p.getY() + 5.0f);
        handle.lineTo (x - 5.5f, p.getY() + 1.0f);
        handle.closeSubPath();

        const auto top = zoneEnabled ? handleLight : withAlpha (palette::legend, 0.55f);
        const auto bottom = zoneEnabled ? handleDark : withAlpha (palette::legendDim, 0.8f);
        g.setGradientFill (juce::ColourGradient::vertical (top, p.getY() - 5.0f, bottom, p.getY() + 5.0f));
        g.fillPath (handle);
        g.setColour (black.withAlpha ((juce::uint8) 0x80));
        g.strokePath (handle, juce::PathStrokeType (0.6f));
    }
}

void ZoneView::paintHeader (juce::Graphics& g) const
{
    constexpr float boxTop = 2.0f, boxHeight = 12.0f;
    // The texts are laid out right to left. right moves past each box plus a gap, so the last one
    // placed is the leftmost.
    auto right = plotArea.getRight() - 2.0f;

    // Each text right-aligned in a box as wide as the text plus 2, laid out leftwards from the right edge.
    const auto place = [&] (const juce::String& text, const juce::Font& font, float tracking, juce::Colour colour)
    {
        const auto width = textWidth (text, font, tracking) + 2.0f;
        const juce::Rectangle<float> box { right - width, boxTop, width, boxHeight };
        drawTextLine (g, text, box, font, juce::Justification::centredRight, colour, tracking);
        return box;
    };

    const auto valueFont = fonts::dmMonoRegular (10.0f);
    // Below 0.05 dB the read-out shows plain 0.0 instead of a minus zero. Otherwise it shows one
    // decimal after a minus sign, as with 3.26 giving −3.3 dB.
    const auto value = ! zoneEnabled                 ? juce::String ("OFF")
                       : holdBackDb < readoutFloorDb ? juce::String ("0.0") + " dB"
                                                     : minusSign + juce::String (holdBackDb, 1) + " dB";
    right -= place (value, valueFont, 0.0f, zoneEnabled ? holdBackText : palette::legendDim).getWidth() + 7.0f;

    // When the zone is off the 7-pixel step replaces the missing NOW label, so the gap before the
    // caption is 14 pixels in both states.
    if (zoneEnabled)
        right -= place ("NOW", headerLabelFont(), 0.12f, palette::legendDim).getWidth() + 14.0f;
    else
        right -= 7.0f;

    const auto caption =
        place ("NOT LIFTED", headerLabelFont(), 0.06f, withAlpha (palette::legend, zoneEnabled ? 0.7f : 0.45f));

    g.setColour (withAlpha (palette::alert, zoneEnabled ? 0.9f : 0.4f));
    // A small swatch in the alert colour, 4 pixels left of the caption.
    g.fillRect (caption.getX() - 16.0f, 5.0f, 12.0f, 6.0f);
}

int ZoneView::hitTestEdges (juce::Point<float> position) const
{
    const auto p = plotArea;

    // Grabbing starts grabAbovePlot pixels above the plot, in the header where the handles reach,
    // and ends at the plot's bottom.
    if (position.y < p.getY() - grabAbovePlot || position.y > p.getBottom())
        return dragNone;

    const auto band = makeZoneBand (lowHz, highHz);
    const auto xl = xOfFrequency (band.low), xh = xOfFrequency (band.high);
    const auto dl = std::abs (position.x - xl), dh = std::abs (position.x - xh);

    // The nearer edge within reach wins, and a tie goes to the low edge. Example: edges at 100 and
    // 104 with the mouse at 102 give distances of 2 and 2, so the low edge is picked.
    if (std::min (dl, dh) <= edgeGrabDistance)
        return dh >= dl ? dragLowEdge : dragHighEdge;

    // Band dragging needs the mouse strictly between the edges and inside the plot itself, not in
    // the header strip.
    return xl < position.x && position.x < xh && position.y >= p.getY() ? dragBand : dragNone;
}

void ZoneView::mouseMove (const juce::MouseEvent& event)
{
    switch (hitTestEdges (event.position))
    {
        case dragLowEdge:
        case dragHighEdge: setMouseCursor (juce::MouseCursor::LeftRightResizeCursor); break;
        case dragBand: setMouseCursor (juce::MouseCursor::DraggingHandCursor); break;
        default: setMouseCursor (juce::MouseCursor::NormalCursor); break;
    }
}

void ZoneView::mouseDown (const juce::MouseEvent& event)
{
    // A right click clears the drag mode, so a drag that follows does nothing and mouseUp ends no
    // gesture.
    if (event.mods.isRightButtonDown())
    {
        dragMode = dragNone;
        return;
    }

    dragMode = hitTestEdges (event.position);
    if (dragMode == dragNone)
        return;

    // Drags measure against the band and x at the press, not the values they themselves keep
    // writing, so the limits don't creep during a drag.
    dragStartBand = makeZoneBand (lowHz, highHz);
    dragStartX = event.position.x;

    // A band drag opens gestures on both parameters; endGestures closes exactly the same set.
    if (dragMode != dragHighEdge)
        lowAttachment->beginGesture();
    if (dragMode != dragLowEdge)
        highAttachment->beginGesture();
}

void ZoneView::mouseDrag (const juce::MouseEvent& event)
{
    if (dragMode == dragNone)
        return;

    const auto f = frequencyAtX (event.position.x);
    const auto startLow = dragStartBand.low, startHigh = dragStartBand.high;

    if (dragMode == dragLowEdge)
    {
        // Example: with the high edge at 800 Hz the low edge stays within max(200, 100) = 200 and
        // min(635, 1000) = 635 Hz, so dragging to 150 Hz gives 200.
        const auto low = clampLowerFirst (
            f, std::max (startHigh / widestRatio, lowEdgeMinHz), std::min (startHigh / narrowestRatio, lowEdgeMaxHz));
        lowAttachment->setValueAsPartOfGesture ((float) low);
    }
    else if (dragMode == dragHighEdge)
    {
        // Example: with the low edge at 300 Hz the high edge stays within max(378, 150) = 378 and
        // min(1200, 1500) = 1200 Hz.
        const auto high = clampLowerFirst (
            f, std::max (startLow * narrowestRatio, highEdgeMinHz), std::min (startLow * widestRatio, highEdgeMaxHz));
        highAttachment->setValueAsPartOfGesture ((float) high);
    }
    else
    {
        // The band moves as a whole, keeping its width in octaves, until either edge meets its limit.
        const auto ratio = clampLowerFirst (f / frequencyAtX (dragStartX),
            std::max (highEdgeMinHz / startHigh, lowEdgeMinHz / startLow),
            std::min (highEdgeMaxHz / startHigh, lowEdgeMaxHz / startLow));
        lowAttachment->setValueAsPartOfGesture ((float) (startLow * ratio));
        highAttachment->setValueAsPartOfGesture ((float) (startHigh * ratio));
    }
}

void ZoneView::endGestures()
{
    if (dragMode == dragLowEdge || dragMode == dragBand)
        lowAttachment->endGesture();
    if (dragMode == dragHighEdge || dragMode == dragBand)
        highAttachment->endGesture();

    // Clearing the mode makes a second call end no gesture twice, which matters because a double
    // click calls this before its mouseUp.
    dragMode = dragNone;
}

void ZoneView::mouseUp (const juce::MouseEvent&) { endGestures(); }

void ZoneView::mouseDoubleClick (const juce::MouseEvent& event)
{
    // The first press of the double click opened a gesture; it is closed before the reset writes
    // its own complete gestures.
    endGestures();

    const auto p = plotArea;
    const juce::Rectangle<float> resetArea { p.getX(), p.getY() - grabAbovePlot, p.getWidth(),
        p.getHeight() + 2.0f * grabAbovePlot };

    if (! resetArea.contains (event.position))
        return;

    // getDefaultValue is normalised, so it is converted to the parameter's range before being
    // written to the attachment.
    lowAttachment->setValueAsCompleteGesture (lowParameter.convertFrom0to1 (lowParameter.getDefaultValue()));
    highAttachment->setValueAsCompleteGesture (highParameter.convertFrom0to1 (highParameter.getDefaultValue()));
}
} // namespace qln::ui
