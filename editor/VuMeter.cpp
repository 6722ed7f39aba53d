/*
 * Draws the VU meter, whose needle follows a damped spring toward a target position from 0 to 1
 * across the sweep. The static artwork is kept in two cached images, a face under the needle and a
 * glass layer over it. Both are rebuilt together when resized drops them or when the physical
 * pixel scale drifts. paint blits the face, then draws the needle's shadows, the needle and the
 * lamp glow clipped to the window, then blits the glass and the mode legend. Every length comes
 * from Geometry, so the renders, the needle and its repaint area agree on the pivot and the radii.
 */
#include "editor/VuMeter.h"
#include "editor/StaticLayer.h"

#include "ui/Fonts.h"
#include "ui/PaintingNotation.h"
#include "ui/Palette.h"
#include "ui/Random48.h"
#include "ui/Shading.h"
#include "ui/TextConstants.h"
#include "ui/TextLine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qln::ui
{
using namespace notation;

namespace
{
// The window sits this far in from every edge, which is why innerW and innerH are the meter's size
// less 26.
constexpr float windowInset = 13.0f;
constexpr double halfSweepRadians = 0.8727; // either side of straight up: about 50 degrees

// Needle ballistics: a spring of 13.5 rad/s natural frequency (13.5^2 = 182.25) and damping ratio 0.81
// (2 x 0.81 x 13.5 = 21.87), integrated in sub-steps of at most 0.5 ms.
constexpr double springStiffness = 182.25;
constexpr double springDamping = 21.87;
constexpr double subStepSeconds = 0.0005;
// The needle can travel a little past either end of the sweep, down to -0.03 and up to 1.06,
// before it meets a stop.
constexpr double lowerStop = -0.03, upperStop = 1.06;
// At a stop the velocity is reversed and keeps 30 % of its size, so the needle bounces back
// softly.
constexpr double stopRebound = 0.3;

// Position 1 is +3 dB: vuScalePosition takes the dB relative to this headroom as a power of ten.
constexpr double vuHeadroomDb = 3.0; // the right end of the VU scale
// Gains are clamped to ±13 dB and 24 dB span the sweep, so ±12 dB reach the ends and ±13 dB land
// about 0.04 beyond them.
constexpr double gainLimitDb = 13.0, gainSpanDb = 24.0;

const juce::Colour lampColour { 0xffffc47a };
const juce::Colour legendColour = juce::Colour (0xffe8c88f).withAlpha ((juce::uint8) 0xd1);
const juce::Colour needleColour { 0xff17130e };

/** Every length of the meter follows from its size. */
struct Geometry
{
    // For a 226 x 126 meter: innerW is 200 and innerH is 100, and the pivot is at (113, 137),
    // below the window's bottom at 113. vuRadius is 87.42, gainRadius about 64.7 and the needle 94
    // long. Inner sizes clamp to zero when the meter is under 26 units.
    explicit Geometry (const juce::Component& meter)
        : w ((float) meter.getWidth())
        , h ((float) meter.getHeight())
        , innerW (std::max (w - 26.0f, 0.0f))
        , innerH (std::max (h - 26.0f, 0.0f))
        , pivot (innerW / 2.0f + windowInset, windowInset + 1.24f * innerH)
        , vuRadius (0.94f * 0.93f * innerH)
        , gainRadius (0.74f * vuRadius)
        , needleLength (0.94f * innerH)
    {
    }

    // Position 0.5 is straight up, and 0 and 1 lie 0.8727 rad either side; for example, 0.75 gives
    // +0.436 rad.
    static float angleOf (double position) noexcept { return (float) ((position - 0.5) * 2.0 * halfSweepRadians); }

    // Ticks, labels and the scale points all find their place through this: the point at `radius`
    // from the pivot along a position's angle.
    juce::Point<float> at (double position, float radius) const noexcept
    {
        return pointAt (pivot, angleOf (position), radius);
    }

    juce::Rectangle<float> window() const noexcept { return { windowInset, windowInset, innerW, innerH }; }

    float w, h, innerW, innerH;
    juce::Point<float> pivot;
    float vuRadius, gainRadius, needleLength;
};

juce::Path roundedWindow (juce::Rectangle<float> area, float corner)
{
    juce::Path path;
    path.addRoundedRectangle (area, corner);
    return path;
}

// A tick along the radius through `position`, from radius `from` out to `to`.
void drawRadialLine (
    juce::Graphics& g, const Geometry& geometry, double position, float from, float to, float thickness)
{
    g.drawLine ({ geometry.at (position, from), geometry.at (position, to) }, thickness);
}
} // namespace

VuMeter::VuMeter() = default;
VuMeter::~VuMeter() = default;

// Semi-implicit Euler: each sub-step updates the velocity from the spring and the damping first,
// then moves the position with that new velocity. A long gap between frames is integrated as at
// most maxStepSeconds.
void VuMeter::stepNeedle (double& position, double& velocity, double target, double dt) noexcept
{
    // A target that is NaN or infinite pulls the needle toward zero instead of spreading into the
    // state.
    if (! std::isfinite (target))
        target = 0.0;
    dt = dt > 0.0 ? std::min (dt, maxStepSeconds) : 0.0; // NaN fails the test: no time passes

    // A 16.7 ms frame gives ceil (33.4) = 34 sub-steps of about 0.49 ms. There is at least one
    // step, so with no time passing only the stop clamp can still act.
    const auto steps = std::max (1, (int) std::ceil (dt / subStepSeconds));
    const auto h = dt / steps;
    auto x = position, v = velocity;

    for (int i = 0; i < steps; ++i)
    {
        v += ((target - x) * springStiffness - v * springDamping) * h;
        x += v * h;

        if (x < lowerStop)
        {
            x = lowerStop;
            // Only a velocity away from the lower stop survives: hitting it at -2 per second
            // leaves +0.6.
            v = std::max (-stopRebound * v, 0.0);
        }
        else if (x > upperStop)
        {
            x = upperStop;
            // At the upper stop only a downward velocity survives: +2 per second becomes -0.6.
            v = std::min (-stopRebound * v, 0.0);
        }
    }

    position = x;
    velocity = v;
}

// 0 dB gives 10^(-0.15), about 0.708; -20 dB gives about 0.071; +3 dB gives exactly 1. Nothing is
// clamped, so louder levels give positions above 1.
double VuMeter::vuScalePosition (double db) noexcept { return std::pow (10.0, (db - vuHeadroomDb) / 20.0); }

double VuMeter::gainScalePosition (double gainDb) noexcept
{
    // 0 dB gives 0.5, +6 dB gives 0.75 and -12 dB gives 0; anything past ±13 dB is held at 0.5 ±
    // 0.5417.
    return std::clamp (gainDb, -gainLimitDb, gainLimitDb) / gainSpanDb + 0.5;
}

void VuMeter::setMode (int newMode)
{
    // Repaints only on a real change; paint reads the mode only to choose the legend.
    if (newMode == mode)
        return;

    mode = newMode;
    repaint();
}

void VuMeter::resized()
{
    // With both images null, isLayerStale reports stale on the next paint, so both layers are
    // rendered again at the new size.
    faceImage = {};
    glassImage = {};
}

juce::Rectangle<float> VuMeter::lampHouseArea() const
{
    const Geometry m (*this);
    // Centred under the pivot and 0.4 innerW wide. Its top is 0.81 innerH into the window and it
    // is 0.42 innerH high, so its lower 0.23 innerH reach below the window and are cut off by
    // renderGlass's clip.
    return { m.pivot.x - 0.2f * m.innerW, windowInset + m.innerH + 0.02f * m.innerH - 0.21f * m.innerH, 0.4f * m.innerW,
        0.42f * m.innerH };
}

juce::Path VuMeter::needlePath (juce::Point<float> offset) const
{
    const Geometry m (*this);
    const auto theta = Geometry::angleOf (needlePosition);
    // The offset moves the whole outline, so one path serves the needle and both of its shadows.
    const auto base = m.pivot + offset;
    const auto along = direction (theta);
    const juce::Point<float> across { -std::cos (theta), -std::sin (theta) };
    const auto tip = base + along * m.needleLength;

    // 2.6 wide at the pivot, 0.9 at the tip.
    juce::Path path;
    path.startNewSubPath (base + across * 1.3f);
    path.lineTo (tip + across * 0.45f);
    path.lineTo (tip - across * 0.45f);
    path.lineTo (base - across * 1.3f);
    path.closeSubPath();
    return path;
}

std::array<juce::uint8, 3> VuMeter::glowAlphas (float level) noexcept
{
    // As the colours take them: clamped to 0..1, then rounded to a byte.
    return { withAlpha (lampColour, level * 0.34f).getAlpha(), withAlpha (lampColour, level * 0.17f).getAlpha(),
        withAlpha (lampColour, level * 0.05f).getAlpha() };
}

juce::RectangleList<int> VuMeter::needleRepaintArea (double fromPosition) const
{
    // A needle at angle a runs straight up from the pivot: at height y it lies at
    // x = pivot.x + (pivot.y - y) tan a, so over a band of heights its extremes lie at the band's ends.
    // Margins: the needle's half width (1.3 at the pivot, at most 2.3 across a slanted row), the shadows
    // (offset up to 4.5 right and 5.5 down) and a pixel of smoothing either side.
    constexpr int bands = 8;
    constexpr float leftMargin = 3.5f, rightMargin = 8.0f, shadowDrop = 5.5f, rowMargin = 1.0f;

    const Geometry m (*this);
    const auto window = m.window().expanded (4.0f).toNearestInt(); // the window with a 4-unit margin
    const float angles[] = { Geometry::angleOf (fromPosition), Geometry::angleOf (needlePosition) };
    // The top band starts at the higher of the two tips: the larger cosine belongs to the more
    // upright needle, whose tip reaches furthest up.
    const auto top = m.pivot.y - m.needleLength * std::max (std::cos (angles[0]), std::cos (angles[1])) - rowMargin;
    const auto bottom = (float) window.getBottom();

    juce::RectangleList<int> area;
    for (int b = 0; b < bands; ++b)
    {
        // The span from that top to the window's bottom is cut into eight equal bands, so a
        // slanted needle is covered by a staircase of narrow rectangles rather than one wide box.
        const auto y0 = top + (bottom - top) * (float) b / bands, y1 = top + (bottom - top) * (float) (b + 1) / bands;
        auto left = std::numeric_limits<float>::max(), right = std::numeric_limits<float>::lowest();

        for (const auto a : angles)
            for (const auto y : { y0 - shadowDrop, y1 })
            {
                // For a fixed angle x moves steadily with y, and tan rises with the angle. So the
                // extremes at the band's two ends for the old and the new angle bound every needle
                // between them. The top end is raised by the shadow drop.
                const auto x = m.pivot.x + (m.pivot.y - y) * std::tan (a);
                left = std::min (left, x);
                right = std::max (right, x);
            }

        const auto band = juce::Rectangle<float>::leftTopRightBottom (
            left - leftMargin, y0 - rowMargin, right + rightMargin, y1 + rowMargin);
        // Each band is clipped to the window plus its margin and kept as its own rectangle, so the
        // bands are not merged into their bounding box.
        area.addWithoutMerging (band.getSmallestIntegerContainer().getIntersection (window));
    }
    return area;
}

void VuMeter::drawScaleArc (
    juce::Graphics& g, float radius, double fromPosition, double toPosition, float thickness) const
{
    const Geometry m (*this);
    juce::Path arc;
    arc.addCentredArc (m.pivot.x, m.pivot.y, radius, radius, 0.0f, Geometry::angleOf (fromPosition),
        Geometry::angleOf (toPosition), true);
    g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved));
}

void VuMeter::paint (juce::Graphics& g)
{
    // The optional backdrop callback draws first, under everything else.
    if (paintBackdrop)
        paintBackdrop (g);

    const Geometry m (*this);
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // Only the face image is tested: both layers are built together here and dropped together in
    // resized, so the glass goes stale with the face.
    if (isLayerStale (faceImage, imageScale, scale))
    {
        faceImage =
            renderLayer (getWidth(), getHeight(), scale, [this] (juce::Graphics& layer) { renderFace (layer); });
        glassImage =
            renderLayer (getWidth(), getHeight(), scale, [this] (juce::Graphics& layer) { renderGlass (layer); });
        imageScale = scale;
    }

    const auto bounds = getLocalBounds().toFloat();
    g.drawImage (faceImage, bounds);

    {
        // The needle, its shadows and the glow are clipped to the window's rectangle, so nothing
        // that swings past the scale lands on the bezel.
        const juce::Graphics::ScopedSaveState windowClip (g);
        g.reduceClipRegion (juce::Rectangle<int> (
            (int) windowInset, (int) windowInset, juce::roundToInt (m.innerW), juce::roundToInt (m.innerH)));

        // Two shadows, the fainter one further offset, are drawn before the needle so the needle
        // lies on top.
        g.setColour (black.withAlpha ((juce::uint8) 0x29));
        g.fillPath (needlePath ({ 3.0f, 4.0f }));
        g.setColour (black.withAlpha ((juce::uint8) 0x1a));
        g.fillPath (needlePath ({ 4.5f, 5.5f }));
        g.setColour (needleColour);
        g.fillPath (needlePath ({}));

        // The lamp below the scale: a round glow squashed into an ellipse 0.92 innerW wide, 1.24 innerH high.
        const juce::Point<float> glowCentre { m.pivot.x, windowInset + 0.936f * m.innerH };
        const auto rx = 0.46f * m.innerW;

        // Guards the division below: with no inner width there is no glow to squash.
        if (rx > 0.0f)
        {
            const juce::Graphics::ScopedSaveState squashed (g);
            // With innerW 200 and innerH 100, rx is 92 and the vertical scale is 62 / 92, about
            // 0.674. The 184-unit circle then stands 124 units high.
            g.addTransform (juce::AffineTransform::scale (1.0f, 0.62f * m.innerH / rx, glowCentre.x, glowCentre.y));

            // The gradient passes alphas at 0, 0.3 and 0.62 of the radius, all scaled by
            // lampLevel, and fades to transparent at the edge.
            const auto alphas = glowAlphas (lampLevel);
            juce::ColourGradient glow (lampColour.withAlpha (alphas[0]), glowCentre, lampColour.withAlpha (0.0f),
                { glowCentre.x + rx, glowCentre.y }, true);
            glow.addColour (0.3, lampColour.withAlpha (alphas[1]));
            glow.addColour (0.62, lampColour.withAlpha (alphas[2]));
            g.setGradientFill (glow);
            g.fillEllipse (squareAt (glowCentre, 2.0f * rx));
        }
    }

    // The glass comes after the needle so that its reflections and frame shading lie over it.
    g.drawImage (glassImage, bounds);

    static const char* const legends[] = { "INPUT", "GAIN", "OUTPUT" };
    // mode is clamped between modeInput and modeOutput before it picks one of the three legends.
    drawTextLine (g, legends[juce::jlimit (modeInput, modeOutput, mode)],
        { m.pivot.x - 45.0f, m.innerH - 3.0f, 90.0f, 12.0f }, fonts::jostSemiBold (10.64f),
        juce::Justification::centred, legendColour, 0.22f);
}

void VuMeter::renderFace (juce::Graphics& g) const
{
    const Geometry m (*this);
    const auto w = m.w, h = m.h, innerW = m.innerW, innerH = m.innerH;
    const auto cx = m.pivot.x;
    const auto window = m.window();
    const auto r = m.vuRadius, r2 = m.gainRadius;

    // Body and its edges.
    g.setGradientFill (juce::ColourGradient (
        juce::Colour (0xff35373b), 1.0f, 1.0f, juce::Colour (0xff0b0c0d), w - 1.0f, h - 1.0f, false));
    g.fillRoundedRectangle (1.0f, 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f), 9.0f);
    g.setColour (white.withAlpha ((juce::uint8) 0x29));
    g.drawRoundedRectangle (1.8f, 1.8f, std::max (w - 3.6f, 0.0f), std::max (h - 3.6f, 0.0f), 8.5f, 1.0f);
    g.setColour (black.withAlpha ((juce::uint8) 0xe6));
    g.drawRoundedRectangle (1.0f, 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f), 9.0f, 1.0f);

    // Bezel and the dark gap around the window.
    g.setGradientFill (juce::ColourGradient (
        juce::Colour (0xff050505), 8.0f, 8.0f, juce::Colour (0xff9a9ea4), innerW + 18.0f, innerH + 18.0f, false));
    // The bezel starts 8 units in and the dark gap 11.5 units in, just outside the window at 13.
    g.fillRoundedRectangle (8.0f, 8.0f, innerW + 10.0f, innerH + 10.0f, 6.0f);
    g.setColour (juce::Colour (0xff060606));
    g.fillRoundedRectangle (11.5f, 11.5f, innerW + 3.0f, innerH + 3.0f, 4.0f);

    const juce::Graphics::ScopedSaveState clipped (g);
    // Everything drawn from here to the end of the function stays inside the window's rounded
    // outline.
    g.reduceClipRegion (roundedWindow (window, 3.0f));

    // Paper, lighter where the lamp shines.
    juce::ColourGradient paper (juce::Colour (0xfffcf3dc), cx, windowInset + 0.82f * innerH, juce::Colour (0xffcfb987),
        windowInset - 0.05f * innerW, windowInset, true);
    paper.addColour (0.55, juce::Colour (0xfff1e3bf));
    g.setGradientFill (paper);
    g.fillRect (window);

    // Paper grain: the same dots on every render.
    {
        // About 0.06 dots per square unit: a 200 x 100 window gets 1200.
        const auto dots = (int) (innerW * innerH * 0.06f);
        const auto lightDot = white.withAlpha ((juce::uint8) 0x09);
        const auto darkDot = juce::Colour (0xff6d5a3a).withAlpha ((juce::uint8) 0x09);
        // A fixed seed places the same dots on every render, so a rebuild at another scale does
        // not reshuffle the grain.
        Random48 random (17);

        for (int i = 0; i < dots; ++i)
        {
            // This draw only advances the generator. A bit of the state it leaves then picks a
            // light or dark dot, and the next two draws give y, then x.
            random.nextUnit();
            const auto light = ((random.getState() >> 46) & 1u) != 0;
            const auto y = windowInset + innerH * (float) random.nextUnit();
            const auto x = windowInset + innerW * (float) random.nextUnit();
            g.setColour (light ? lightDot : darkDot);
            g.fillRect (x, y, 1.0f, 1.0f);
        }
    }

    // VU scale.
    const auto zeroDb = vuScalePosition (0.0);
    g.setColour (palette::vuInk);
    drawScaleArc (g, r, vuScalePosition (-20.0), zeroDb, 1.3f);
    g.setColour (palette::vuRed);
    // The 5.2-wide stroke centred at r + 2.6 spans radii r to r + 5.2, so its inner edge meets the
    // ink arc.
    drawScaleArc (g, r + 2.6f, zeroDb, 1.0, 5.2f);
    g.setColour (palette::vuRed.darker (0.3f));
    drawScaleArc (g, r, zeroDb, 1.0, 1.3f);

    for (const auto db : { -15.0, -8.5, -6.0, -4.0, -2.5, -1.5, -0.5, 0.5, 1.5, 2.5 })
    {
        g.setColour (db >= 0.0 ? palette::vuRed : palette::vuInk);
        drawRadialLine (g, m, vuScalePosition (db), r, r + 5.0f, 1.0f);
    }

    // Major ticks start just inside the arc and reach past the minor ones, and 0 dB is thickest.
    // Labels show absolute values; the sign is shown by the glyphs drawn just beyond the sweep's
    // ends.
    for (const auto db : { -20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3 })
    {
        const auto colour = db > 0 ? palette::vuRed : palette::vuInk;
        const auto position = vuScalePosition (db);
        g.setColour (colour);
        drawRadialLine (g, m, position, r - 1.0f, r + 10.0f, db == 0 ? 2.0f : 1.5f);
        drawTextLine (g, juce::String (std::abs (db)), boxAt (m.at (position, r + 21.0f), 30.0f, 16.0f),
            fonts::ibmPlexSansCondensedBold (12.5f), juce::Justification::centred, colour);
    }

    drawTextLine (g, minusSign, boxAt (pointAt (m.pivot, -0.977424f, r + 22.0f), 20.0f, 20.0f),
        fonts::ibmPlexSansCondensedBold (17.0f), juce::Justification::centred, palette::vuInk);
    drawTextLine (g, "+", boxAt (pointAt (m.pivot, 0.994878f, r + 22.0f), 20.0f, 20.0f),
        fonts::ibmPlexSansCondensedBold (17.0f), juce::Justification::centred, palette::vuRed);

    // Gain scale.
    g.setColour (palette::vuInk.withAlpha ((juce::uint8) 0xcc));
    // The gain arc spans the whole sweep, positions 0 to 1.
    drawScaleArc (g, r2, 0.0, 1.0, 1.0f);

    const auto gainInk = palette::vuInk.withAlpha ((juce::uint8) 0xd9);
    // Nine ticks every 3 dB from -12 to +12; the multiples of 6 get longer ticks and a label, and
    // 0 dB gets a heavier line.
    for (int gain = -12; gain <= 12; gain += 3)
    {
        const auto labelled = gain % 6 == 0;
        const auto position = gainScalePosition (gain);
        g.setColour (gainInk);
        drawRadialLine (g, m, position, r2 - (labelled ? 6.0f : 3.5f), r2, gain == 0 ? 1.8f : 1.1f);

        if (labelled)
        {
            const auto text = (gain < 0      ? minusSign
                                  : gain > 0 ? juce::String ("+")
                                             : juce::String())
                              + juce::String (std::abs (gain));
            drawTextLine (g, text, boxAt (m.at (position, r2 - 15.0f), 30.0f, 13.0f),
                fonts::ibmPlexSansCondensedBold (10.0f), juce::Justification::centred, gainInk);
        }
    }

    // The caption sits by the right end of the sweep, just inside the gain arc.
    const auto gainCaption = pointAt (m.pivot, (float) halfSweepRadians, r2 - 14.0f);
    drawTextLine (g, "GAIN dB", { gainCaption.x - 16.0f, gainCaption.y + 10.0f, 60.0f, 12.0f },
        fonts::jostSemiBold (9.52f), juce::Justification::centred, palette::vuInk.withAlpha ((juce::uint8) 0xb2),
        0.12f);
    drawTextLine (g, "VU", { cx - 40.0f, m.pivot.y - (r + r2) / 2.0f - 13.0f, 80.0f, 24.0f },
        fonts::ibmPlexSansCondensedBold (21.0f), juce::Justification::centred, palette::vuInk, 0.08f);

    drawTextLine (g, "norvo.", { 23.0f, innerH - 6.0f, 60.0f, 14.0f }, fonts::archivoExpandedBlack (10.0f),
        juce::Justification::centredLeft, palette::vuInk.withAlpha ((juce::uint8) 0xbf));
    drawTextLine (g, "QLN-1", { innerW - 57.0f, innerH - 6.0f, 60.0f, 14.0f }, fonts::jostSemiBold (10.64f),
        juce::Justification::centredRight, palette::vuInk.withAlpha ((juce::uint8) 0xa6), 0.2f);

    // Vignette towards the window's edges.
    juce::ColourGradient vignette (black.withAlpha (0.0f), cx, windowInset + 0.6f * innerH,
        black.withAlpha ((juce::uint8) 0x47), windowInset, windowInset, true);
    vignette.addColour (0.6, black.withAlpha (0.0f));
    g.setGradientFill (vignette);
    g.fillRect (window);
}

void VuMeter::renderGlass (juce::Graphics& g) const
{
    const Geometry m (*this);
    const auto innerW = m.innerW, innerH = m.innerH;

    {
        // The same rectangle as the dark gap in renderFace, so the lamp housing and the reflection
        // cover it too.
        const juce::Rectangle<float> glass { 11.5f, 11.5f, innerW + 3.0f, innerH + 3.0f };
        const juce::Graphics::ScopedSaveState clipped (g);
        // The corner is capped at half the glass's width and height, so a very small meter still
        // gets a valid rounded outline.
        g.reduceClipRegion (
            roundedWindow (glass, std::min ({ 4.0f, glass.getWidth() / 2.0f, glass.getHeight() / 2.0f })));

        // The lamp's housing at the bottom centre.
        const auto house = lampHouseArea();
        drawEllipseShadow (g, house, { 0.0f, -2.0f }, 6.0f, 0.5f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff36373a), house.getX(), house.getY(),
            juce::Colour (0xff070707), house.getCentreX(), house.getBottom(), false));
        g.fillEllipse (house);

        juce::Path rim;
        // JUCE measures arc angles clockwise from straight up, so -1.25 to 1.25 rad lights the rim
        // across the housing's top.
        rim.addCentredArc (house.getCentreX(), house.getCentreY(), house.getWidth() / 2.0f - 0.7f,
            house.getHeight() / 2.0f - 0.7f, 0.0f, -1.25f, 1.25f, true);
        const juce::Colour rimLight { 0xffffd9a0 };
        g.setGradientFill (juce::ColourGradient (withAlpha (rimLight, 0.42f), house.getCentreX(), house.getY(),
            rimLight.withAlpha (0.0f), house.getX() + 0.1f * house.getWidth(), house.getCentreY(), true));
        g.strokePath (rim, juce::PathStrokeType (1.0f));
        g.setColour (withAlpha (white, 0.08f));
        g.drawEllipse (house.reduced (0.6f), 0.8f);

        // Reflection along the bottom of the glass.
        g.setGradientFill (juce::ColourGradient (white.withAlpha (0.0f), windowInset, innerH - 7.0f,
            withAlpha (white, 0.06f), innerW + windowInset, innerH + windowInset, false));
        g.fillRect (11.5f, innerH - 8.5f, innerW + 3.0f, 23.0f);
    }

    const juce::Graphics::ScopedSaveState clipped (g);
    // Frame shading and glare stay inside the window's rounded outline.
    g.reduceClipRegion (roundedWindow (m.window(), 3.0f));

    // The window's frame shades the paper at the top and the sides.
    g.setGradientFill (juce::ColourGradient::vertical (
        withAlpha (black, 0.42f), windowInset, black.withAlpha (0.0f), windowInset + 18.0f));
    g.fillRect (windowInset, windowInset, innerW, 18.0f);
    g.setGradientFill (juce::ColourGradient::horizontal (
        withAlpha (black, 0.3f), windowInset, black.withAlpha (0.0f), windowInset + 10.0f));
    g.fillRect (windowInset, windowInset, 10.0f, innerH);
    g.setGradientFill (juce::ColourGradient::horizontal (
        withAlpha (black, 0.22f), innerW + windowInset, black.withAlpha (0.0f), innerW + 5.0f));
    // The right strip runs from innerW + 5 to the window's right edge at innerW + 13, darkest at
    // that edge.
    g.fillRect (innerW + 5.0f, windowInset, 8.0f, innerH);

    // Glare over the upper left, and a glint along the top edge.
    juce::Path glare;
    glare.startNewSubPath (windowInset, windowInset);
    glare.lineTo (windowInset + 0.62f * innerW, windowInset);
    glare.quadraticTo (
        windowInset + 0.35f * innerW, windowInset + 0.35f * innerH, windowInset, windowInset + 0.72f * innerH);
    glare.closeSubPath();
    g.setGradientFill (juce::ColourGradient (withAlpha (white, 0.2f), windowInset, windowInset, white.withAlpha (0.0f),
        windowInset + 0.32f * innerW, windowInset + 0.42f * innerH, false));
    g.fillPath (glare);

    g.setColour (withAlpha (white, 0.28f));
    // A glint 1.5 units below the window's top edge.
    g.drawLine (19.0f, 14.5f, innerW + 7.0f, 14.5f, 0.8f);
}
} // namespace qln::ui
