#include "ui/HardwarePainters.h"

#include "ui/Fonts.h"
#include "ui/PaintingNotation.h"
#include "ui/Palette.h"
#include "ui/PanelDetails.h"
#include "ui/Random48.h"
#include "ui/Shading.h"
#include "ui/TextLine.h"

#include <cmath>

namespace qln::ui
{
using namespace notation;

namespace
{
/** How much a surface facing `angle` catches the light from the upper left: 1 facing it, 0 facing away. */
float litness (float angle) { return (std::cos (angle + quarterPi) + 1.0f) / 2.0f; }

struct Stop
{
    float position;
    juce::Colour colour;
};

juce::ColourGradient gradient (
    juce::Point<float> from, juce::Point<float> to, bool isRadial, std::initializer_list<Stop> stops)
{
    juce::ColourGradient result;
    result.point1 = from;
    result.point2 = to;
    result.isRadial = isRadial;
    for (const auto& stop : stops)
        result.addColour (stop.position, stop.colour);
    return result;
}

juce::Path ringSegment (juce::Point<float> centre, float radius, float fromAngle, float toAngle, float innerShare)
{
    juce::Path path;
    path.addPieSegment (squareAt (centre, 2.0f * radius), fromAngle, toAngle, innerShare);
    return path;
}

void strokeCircle (juce::Graphics& g, juce::Point<float> centre, float radius, float thickness)
{
    g.drawEllipse (squareAt (centre, 2.0f * radius), thickness);
}

//==============================================================================
// Large knob, in body radii unless named otherwise.
constexpr int skirtGrooves = 72;
constexpr float grooveShadowOffsetRadians = 0.043633f; // 2.5 degrees: the dark side of each groove
constexpr float skirtInner = 0.79f, skirtOuter = 0.965f, grooveThickness = 0.7f;
constexpr float capShare = 0.72f;
constexpr int capFacets = 20;
constexpr float facetSeamOverlapRadians = 0.005f; // the first half facet reaches under the second: no seam
constexpr float knurlInnerShare = 0.84f;
constexpr float capTopShare = 0.605f;
constexpr int latheRings = 10;
constexpr float latheRingSpacing = 10.6f; // ring k at k / 10.6 of the cap top's radius
constexpr std::uint64_t speckleSeed = 0x5EED;
constexpr int minimumSpeckles = 60, maximumSpeckles = 900;
constexpr float specklesPerSquareUnit = 0.3f, speckleReach = 0.97f, speckleSide = 0.8f;
constexpr double darkSpeckleFrom = 0.4;
constexpr float streakTurnRadians = -0.62f;
constexpr float glintFromRadians = 1.9f, glintToRadians = 3.0f;
constexpr float dimmedKnobAlpha = 0.45f;

//==============================================================================
// Lever, in lever sizes unless named otherwise.
constexpr float bushingRadius = 0.52f, nutRadius = 0.42f, faceRadius = 0.353f;
constexpr int nutKnurls = 52;
constexpr float knurlSeamOverlapRadians = 0.004f;
constexpr float evenKnurlShine = 0.95f, oddKnurlShine = 0.62f;
constexpr int coneWedges = 48;
constexpr float wedgeSeamOverlapRadians = 0.01f;
constexpr float leverLength = 0.84f, baseHalfWidth = 0.075f, tipHalfWidth = 0.135f;
constexpr float ballShare = 0.185f, ballHeightShare = 1.86f / 2.0f; // ball 2q wide, 1.86q high
constexpr int shadowPasses = 5;
constexpr float shadowAlpha = 0.13f, shadowFade = 0.1375f, shadowWidening = 0.0225f;
constexpr float shadowShear = 0.3f, shadowStretch = 0.26f;

//==============================================================================
// Lamp key.
constexpr float maximumGlow = 1.2f;
constexpr float litThreshold = 0.01f;
constexpr float bezelWidth = 3.0f, bezelCorner = 4.0f;
constexpr float lensCorner = 2.5f;
constexpr float lensGradientReach = 0.62f; // of the lens width: the lamp's radius behind the lens
constexpr float lensSquareSide = 2.4f;     // of that reach: the filled square covers the whole lens
constexpr float labelMaximumHeight = 12.0f, labelHeightScale = 1.12f, labelTracking = 0.1f;
} // namespace

void drawBigKnob (juce::Graphics& g, juce::Point<float> centre, float radius, float angle, bool lit)
{
    const auto r = radius;
    const auto c = centre;
    const auto body = squareAt (c, 2.0f * r);
    const auto pointer = direction (angle);

    drawEllipseShadow (g, body, { 0.1f * r, 0.18f * r }, 0.36f * r, 0.85f);
    drawEllipseShadow (g, body, { 0.015f * r, 0.035f * r }, 0.06f * r, 0.9f);

    g.setGradientFill (gradient ({ c.x - 0.55f * r, c.y - 0.6f * r }, { c.x + 0.7f * r, c.y + 0.8f * r }, true,
        { { 0.0f, juce::Colour (0xff3e3e41) }, { 0.5f, juce::Colour (0xff151516) },
            { 1.0f, juce::Colour (0xff030303) } }));
    g.fillEllipse (body);

    // Skirt grooves: a lit and a dark line per groove, brighter where the skirt faces the light.
    for (int i = 0; i < skirtGrooves; ++i)
    {
        const auto grooveAngle = angle + static_cast<float> (i) * twoPi / skirtGrooves;
        const auto shine = litness (grooveAngle);
        g.setColour (withAlpha (white, 0.12f * shine * shine + 0.025f));
        g.drawLine (
            { pointAt (c, grooveAngle, skirtInner * r), pointAt (c, grooveAngle, skirtOuter * r) }, grooveThickness);
        const auto shadowAngle = grooveAngle + grooveShadowOffsetRadians;
        g.setColour (withAlpha (black, 0.4f));
        g.drawLine (
            { pointAt (c, shadowAngle, skirtInner * r), pointAt (c, shadowAngle, skirtOuter * r) }, grooveThickness);
    }

    g.setGradientFill (juce::ColourGradient (withAlpha (white, 0.4f), { c.x - r, c.y - r }, withAlpha (white, 0.0f),
        { c.x + 0.15f * r, c.y + 0.15f * r }, false));
    strokeCircle (g, c, r - 0.7f, 1.3f);
    g.setGradientFill (juce::ColourGradient (
        withAlpha (black, 0.0f), c, withAlpha (black, 0.6f), { c.x + 0.8f * r, c.y + 0.8f * r }, false));
    strokeCircle (g, c, r - 0.7f, 1.3f);
    g.setColour (withAlpha (black, 0.75f));
    g.drawEllipse (body, 0.9f);

    drawEngravedLine (g, c + pointer * (0.83f * r), c + pointer * (0.975f * r), juce::jmax (0.05f * r, 1.2f));

    // Cap: twenty knurl facets, each split into a lit and a shaded half.
    const auto capRadius = capShare * r;
    drawEllipseShadow (g, squareAt (c, 2.0f * capRadius), { 0.04f * r, 0.08f * r }, 0.12f * r, 0.95f);

    const juce::Colour facetDark (0xff050505), facetLight (0xff57575a);
    for (int i = 0; i < capFacets; ++i)
    {
        const auto from = angle + static_cast<float> (i) * twoPi / capFacets;
        const auto to = from + twoPi / capFacets;
        const auto mid = (from + to) / 2.0f;
        const auto shine = litness (mid);
        const auto tilt = 0.18f * std::sin (mid + quarterPi);

        g.setColour (facetDark.interpolatedWith (facetLight, juce::jlimit (0.0f, 1.0f, 0.8f * shine + tilt)));
        g.fillPath (ringSegment (c, capRadius, from, mid + facetSeamOverlapRadians, knurlInnerShare));
        g.setColour (facetDark.interpolatedWith (facetLight, juce::jlimit (0.0f, 1.0f, 0.8f * shine - tilt)));
        g.fillPath (ringSegment (c, capRadius, mid, to, knurlInnerShare));

        g.setColour (withAlpha (white, 0.16f * shine + 0.05f));
        g.drawLine ({ pointAt (c, from, 0.61f * r), pointAt (c, from, 0.715f * r) }, 0.6f);
    }
    g.setColour (withAlpha (black, 0.6f));
    strokeCircle (g, c, capRadius, 0.7f);

    // Cap top, turned on a lathe.
    const auto top = capTopShare * r;
    g.setGradientFill (gradient ({ c.x - 0.28f * r, c.y - 0.32f * r }, { c.x + 0.5f * r, c.y + 0.55f * r }, true,
        { { 0.0f, juce::Colour (0xff343437) }, { 0.55f, juce::Colour (0xff121213) },
            { 1.0f, juce::Colour (0xff070707) } }));
    g.fillEllipse (squareAt (c, 2.0f * top));

    for (int k = 1; k <= latheRings; ++k)
    {
        g.setColour (k % 2 == 1 ? withAlpha (white, 0.025f) : withAlpha (black, 0.05f));
        strokeCircle (g, c, static_cast<float> (k) * top / latheRingSpacing, 0.5f);
    }

    // Speckles: the same pattern on every knob, turning with it.
    Random48 random (speckleSeed);
    const auto speckles =
        juce::jlimit (minimumSpeckles, maximumSpeckles, static_cast<int> (specklesPerSquareUnit * top * top));
    const auto darkSpeckle = withAlpha (black, 0.18f);
    const auto paleSpeckle = withAlpha (juce::Colour (0xff8a8478), 0.07f);

    for (int i = 0; i < speckles; ++i)
    {
        const auto distance = static_cast<float> (std::sqrt (random.nextUnit())) * speckleReach * top;
        const auto speckleAngle = static_cast<float> (random.nextUnit()) * twoPi + angle;
        g.setColour (random.nextUnit() >= darkSpeckleFrom ? darkSpeckle : paleSpeckle);
        g.fillRect (squareAt (pointAt (c, speckleAngle, distance), speckleSide));
    }

    g.setGradientFill (juce::ColourGradient (
        withAlpha (white, 0.36f), { c.x - 0.6f * r, c.y - 0.6f * r }, withAlpha (white, 0.0f), c, false));
    strokeCircle (g, c, top - 0.6f, 1.1f);
    g.setGradientFill (juce::ColourGradient (
        withAlpha (black, 0.0f), c, withAlpha (black, 0.65f), { c.x + 0.55f * r, c.y + 0.55f * r }, false));
    strokeCircle (g, c, top - 0.4f, 1.0f);

    drawEngravedLine (g, c + pointer * (0.16f * r), c + pointer * (0.555f * r), juce::jmax (0.07f * r, 1.3f));

    // Highlights: a broad sheen and a tilted streak on the upper left.
    g.setGradientFill (juce::ColourGradient (withAlpha (white, 0.17f), { c.x - 0.3f * r, c.y - 0.42f * r },
        withAlpha (white, 0.0f), { c.x + 0.05f * r, c.y - 0.05f * r }, true));
    g.fillEllipse (boxAt ({ c.x - 0.22f * r, c.y - 0.36f * r }, 0.75f * r, 0.42f * r));
    {
        const juce::Point<float> p { c.x - 0.25f * r, c.y - 0.33f * r };
        const juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::rotation (streakTurnRadians, p.x, p.y));
        g.setGradientFill (juce::ColourGradient (
            withAlpha (white, 0.42f), p, withAlpha (white, 0.0f), { p.x + 0.16f * r, p.y }, true));
        g.fillEllipse (boxAt (p, 0.32f * r, 0.13f * r));
    }

    juce::Path glint;
    glint.addCentredArc (c.x, c.y, top - 1.2f, top - 1.2f, 0.0f, glintFromRadians, glintToRadians, true);
    g.setColour (withAlpha (white, 0.07f));
    g.strokePath (glint, juce::PathStrokeType (1.2f));

    if (! lit)
    {
        g.setColour (withAlpha (black, dimmedKnobAlpha));
        g.fillEllipse (body);
    }
}

void drawBatHandle (juce::Graphics& g, juce::Point<float> centre, float size, bool up)
{
    const auto s = size;
    const auto c = centre;
    const auto towards = up ? -1.0f : 1.0f;

    // Bushing.
    const auto bushing = squareAt (c, 2.0f * bushingRadius * s);
    drawEllipseShadow (g, bushing, { 0.05f * s, 0.09f * s }, 0.16f * s, 0.75f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffc4c8cd), { c.x - 0.4f * s, c.y - 0.45f * s },
        juce::Colour (0xff383b40), { c.x + 0.4f * s, c.y + 0.5f * s }, false));
    g.fillEllipse (bushing);
    g.setColour (withAlpha (black, 0.55f));
    g.drawEllipse (bushing, 0.6f);
    g.setColour (withAlpha (white, 0.18f));
    strokeCircle (g, c, 0.47f * s, 0.5f);

    // Knurled nut: alternate knurls catch the light more.
    const auto nut = nutRadius * s;
    drawEllipseShadow (g, squareAt (c, 2.0f * nut), { 0.03f * s, 0.06f * s }, 0.07f * s, 0.7f);
    const juce::Colour knurlDark (0xff25282c), knurlLight (0xffe3e6ea);
    for (int i = 0; i < nutKnurls; ++i)
    {
        const auto from = static_cast<float> (i) * twoPi / nutKnurls;
        const auto to = from + twoPi / nutKnurls;
        const auto shine = (i % 2 == 0 ? evenKnurlShine : oddKnurlShine) * litness ((from + to) / 2.0f);
        g.setColour (knurlDark.interpolatedWith (knurlLight, shine));
        g.fillPath (ringSegment (c, nut, from, to + knurlSeamOverlapRadians, knurlInnerShare));
    }
    g.setColour (withAlpha (black, 0.6f));
    strokeCircle (g, c, nut, 0.6f);

    // Cone face: wedges of a conical brushed reflection, two bright lobes across the diagonal.
    const auto face = faceRadius * s;
    for (int i = 0; i < coneWedges; ++i)
    {
        const auto from = static_cast<float> (i) * twoPi / coneWedges;
        const auto to = from + twoPi / coneWedges;
        const auto mid = (from + to) / 2.0f + quarterPi;
        const auto level = 0.3f * std::cos (2.0f * mid) + 0.5f + 0.13f * std::cos (mid);
        g.setColour (juce::Colour::fromFloatRGBA (0.93f * level, 0.95f * level, level, 1.0f));
        g.fillPath (ringSegment (c, face, from, to + wedgeSeamOverlapRadians, 0.0f));
    }
    g.setGradientFill (juce::ColourGradient (
        withAlpha (white, 0.55f), { c.x - 0.34f * s, c.y - 0.34f * s }, withAlpha (white, 0.0f), c, false));
    strokeCircle (g, c, face, 0.8f);
    g.setColour (withAlpha (black, 0.3f));
    strokeCircle (g, c, 0.25f * s, 0.6f);
    g.setGradientFill (juce::ColourGradient (
        juce::Colour (0xff1b1d20), c.x, c.y - 0.2f * s, juce::Colour (0xffaeb2b8), c.x, c.y + 0.2f * s, false));
    g.fillEllipse (squareAt (c, 0.4f * s));
    g.setGradientFill (juce::ColourGradient (
        juce::Colour (0xff020203), c.x, c.y - 0.12f * s, juce::Colour (0xff1e2023), c.x, c.y + 0.12f * s, false));
    g.fillEllipse (squareAt (c, 0.26f * s));

    // The lever: a tapered shaft and the ball at its tip, as one outline. Both parts run clockwise, so
    // the non-zero fill is their union and the overlap is not cut out.
    const juce::Point<float> tip { c.x, c.y + leverLength * s * towards };
    const auto ballHalfWidth = ballShare * s;
    const auto ball = boxAt (tip, 2.0f * ballHalfWidth, 2.0f * ballHeightShare * ballHalfWidth);
    const auto topY = juce::jmin (c.y, tip.y), bottomY = juce::jmax (c.y, tip.y);
    const auto topHalf = (up ? tipHalfWidth : baseHalfWidth) * s;
    const auto bottomHalf = (up ? baseHalfWidth : tipHalfWidth) * s;

    juce::Path shaft;
    shaft.startNewSubPath (c.x - topHalf, topY);
    shaft.lineTo (c.x + topHalf, topY);
    shaft.lineTo (c.x + bottomHalf, bottomY);
    shaft.lineTo (c.x - bottomHalf, bottomY);
    shaft.closeSubPath();

    auto lever = shaft;
    lever.addEllipse (ball);

    // Its shadow falls down and to the right: sheared and stretched about the bushing, then moved. Each
    // of the five passes is the union of the shape and its widening stroke, composited at its alpha.
    {
        const auto shadowTransform = juce::AffineTransform::translation (-c.x, -c.y)
                                         .sheared (shadowShear * towards, 0.0f)
                                         .scaled (1.0f, 1.0f + shadowStretch * towards)
                                         .translated (c.x + 0.09f * s, c.y + 0.05f * s);
        auto shadow = lever;
        shadow.applyTransform (shadowTransform);

        const auto widest = shadowWidening * s * static_cast<float> (shadowPasses - 1);
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (shadow.getBounds().expanded (widest / 2.0f + 1.0f).getSmallestIntegerContainer());

        for (int k = 0; k < shadowPasses; ++k)
        {
            g.beginTransparencyLayer (
                juce::jlimit (0.0f, 1.0f, shadowAlpha * (1.0f - shadowFade * static_cast<float> (k))));
            g.setColour (black);
            g.fillPath (shadow);
            if (k > 0)
                g.strokePath (shadow, juce::PathStrokeType (shadowWidening * s * static_cast<float> (k)));
            g.endTransparencyLayer();
        }
    }

    // Chrome across the shaft, darker where it leaves the bushing.
    g.setGradientFill (gradient ({ c.x - tipHalfWidth * s, c.y }, { c.x + tipHalfWidth * s, c.y }, false,
        { { 0.0f, juce::Colour (0xff34373c) }, { 0.16f, juce::Colour (0xff8f949a) },
            { 0.33f, juce::Colour (0xfffbfcfd) }, { 0.44f, juce::Colour (0xffd3d7db) },
            { 0.56f, juce::Colour (0xff4d5157) }, { 0.72f, juce::Colour (0xffb7bbc0) },
            { 0.88f, juce::Colour (0xff6c7076) }, { 1.0f, juce::Colour (0xff2a2d31) } }));
    g.fillPath (lever);
    g.setGradientFill (juce::ColourGradient (
        withAlpha (black, 0.55f), c, withAlpha (black, 0.0f), { c.x, c.y + 0.5f * leverLength * s * towards }, false));
    g.fillPath (shaft);

    // Ball tip.
    const auto q = ballHalfWidth;
    const auto b = tip;
    g.setGradientFill (gradient ({ b.x - 0.38f * q, b.y - 0.42f * q }, { b.x + 0.8f * q, b.y + 0.9f * q }, true,
        { { 0.0f, white }, { 0.22f, juce::Colour (0xffe8ebee) }, { 0.5f, juce::Colour (0xff9a9fa5) },
            { 0.75f, juce::Colour (0xff4a4e54) }, { 1.0f, juce::Colour (0xff2e3135) } }));
    g.fillEllipse (ball);
    g.setColour (withAlpha (white, 0.35f));
    g.drawEllipse (ball.reduced (0.12f * q), 0.6f);
    g.setColour (withAlpha (black, 0.5f));
    g.drawEllipse (ball, 0.6f);
    g.setColour (withAlpha (white, 0.95f));
    g.fillEllipse (boxAt ({ b.x - 0.34f * q, b.y - 0.38f * q }, 0.46f * q, 0.34f * q));
}

void drawLampButton (
    juce::Graphics& g, juce::Rectangle<float> lens, float glow, juce::Colour lampColour, const juce::String& label)
{
    const auto level = juce::jlimit (0.0f, maximumGlow, glow);
    const auto lit = juce::jmin (level, 1.0f);
    const auto isLit = lit > litThreshold;
    const auto frame = lens.expanded (bezelWidth);
    const auto lamp = lampColour;

    if (isLit)
    {
        drawGlow (g, lens, 18.0f, lamp, 0.2f * level);
        drawGlow (g, lens, 8.1f, lamp.brighter (0.15f), 0.42f * level);
    }

    drawRoundedShadow (g, frame, bezelCorner, { 0.0f, 2.0f }, 4.0f, 0.55f);
    g.setGradientFill (juce::ColourGradient (
        juce::Colour (0xff3d3f44), frame.getTopLeft(), juce::Colour (0xff0b0c0e), frame.getBottomRight(), false));
    g.fillRoundedRectangle (frame, bezelCorner);
    g.setColour (withAlpha (white, 0.12f));
    g.drawRoundedRectangle (frame.reduced (0.5f), bezelCorner - 0.5f, 0.8f);

    if (isLit)
    {
        g.setColour (withAlpha (lamp, 0.5f * lit));
        g.drawRoundedRectangle (lens.expanded (1.3f), 3.0f, 1.1f);
    }

    // The lens: a lamp behind frosted glass, dark red-brown when off, hot and pale in the middle when lit.
    const auto x = lens.getX(), y = lens.getY(), w = lens.getWidth(), h = lens.getHeight();

    if (w > 0.0f && h > 0.0f)
    {
        const auto scaled = [lamp] (float factor)
        {
            return juce::Colour (static_cast<juce::uint8> (lamp.getRed() * factor),
                static_cast<juce::uint8> (lamp.getGreen() * factor), static_cast<juce::uint8> (lamp.getBlue() * factor),
                lamp.getAlpha());
        };
        const auto dim1 = scaled (0.2857f);
        const auto dim2 = scaled (0.2f);
        const auto hot = lamp.interpolatedWith (juce::Colour (0xfffff3d4), 0.62f)
                             .withMultipliedBrightness (juce::jmin (0.9f + 0.1f * level, 1.0f));
        const auto bright =
            lamp.withBrightness (juce::jmin (lamp.getBrightness() * juce::jmin (0.92f + 0.1f * level, 1.1f), 1.0f));
        const auto deep = lamp.interpolatedWith (juce::Colour (0xffb8360c), 0.4f).darker (0.3f);

        const auto c = lens.getCentre();
        const auto reach = lensGradientReach * w;
        juce::Path clip;
        clip.addRoundedRectangle (lens, juce::jmin (w / 2.0f, h / 2.0f, lensCorner));

        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (clip);
        g.addTransform (juce::AffineTransform::scale (1.0f, 0.85f * h / reach, c.x, c.y));
        g.setGradientFill (gradient (c, { c.x + reach, c.y }, true,
            { { 0.0f, dim1.interpolatedWith (hot, lit) },
                { 0.42f, dim1.interpolatedWith (dim2, 0.3f).interpolatedWith (bright, lit) },
                { 1.0f, dim2.interpolatedWith (deep, lit) } }));
        g.fillRect (squareAt (c, lensSquareSide * reach));
    }

    const auto topShadeHeight = juce::jmin (0.35f * h, 6.0f);
    g.setGradientFill (
        juce::ColourGradient (withAlpha (black, 0.42f), x, y, withAlpha (black, 0.0f), x, y + topShadeHeight, false));
    g.fillRoundedRectangle ({ x, y, w, topShadeHeight }, lensCorner);
    g.setGradientFill (
        juce::ColourGradient (withAlpha (white, 0.2f), x, y, withAlpha (white, 0.0f), x, y + 0.55f * h, false));
    g.fillRoundedRectangle ({ x + 1.0f, y + 1.0f, w - 2.0f, h / 2.0f }, 2.0f);
    g.setColour (withAlpha (white, 0.3f));
    g.drawLine (x + 3.0f, y + 1.3f, x + w - 3.0f, y + 1.3f, 0.7f);
    g.setColour (withAlpha (black, 0.8f));
    g.drawRoundedRectangle (lens, lensCorner, 0.8f);

    // The label is printed on the lens: pale on the dark lens, dark brown once the lamp shines through.
    const auto print =
        withAlpha (juce::Colour (0xff2a1404), 0.92f)
            .interpolatedWith (withAlpha (lamp.interpolatedWith (palette::legend, 0.55f), 0.62f), 1.0f - lit);
    const auto font = fonts::jostBold (juce::jmin (h / 2.0f, labelMaximumHeight) * labelHeightScale);
    drawTextLine (g, label, lens, font, juce::Justification::centred, print, labelTracking, true);
}
} // namespace qln::ui
