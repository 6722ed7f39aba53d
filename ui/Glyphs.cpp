#include "ui/Glyphs.h"

#include "ui/PaintingNotation.h"

#include <cmath>

namespace qln::ui
{
using namespace notation;

namespace
{
juce::PathStrokeType roundStroke (float thickness)
{
    return juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

float side (juce::Rectangle<float> area) { return juce::jmin (area.getWidth(), area.getHeight()); }

/** A filled triangle pointing sideways: its upright base at `baseShare` of the width, its tip at `tipShare`
    on the middle line (tip right of the base points right). */
void fillSidewaysTriangle (
    juce::Graphics& g, juce::Rectangle<float> area, float baseShare, float tipShare, juce::Colour ink)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    juce::Path triangle;
    triangle.addTriangle (x + baseShare * w, y, x + baseShare * w, y + h, x + tipShare * w, y + h / 2.0f);
    g.setColour (ink);
    g.fillPath (triangle);
}

// Circular arrow, in sides s: an arc a little below the centre, flatter than a circle.
constexpr float arcDrop = 0.1f, arcRadiusAcross = 0.42f, arcRadiusDown = 0.38f;
constexpr float arcFromRadians = -5.0f * pi / 8.0f, arcToRadians = 0.45f * pi;
constexpr float strokeShare = 0.13f, minimumStroke = 1.2f;
constexpr float diagonalShare = 0.12f, minimumDiagonal = 1.1f;
constexpr float cornerLeg = 0.45f;
} // namespace

void drawPrevGlyph (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour ink)
{
    fillSidewaysTriangle (g, area, 0.75f, 0.2f, ink);
}

void drawNextGlyph (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour ink)
{
    fillSidewaysTriangle (g, area, 0.25f, 0.8f, ink);
}

void drawCircularArrowGlyph (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour ink, bool mirrored)
{
    const auto s = side (area);
    const auto c = area.getCentre();
    const juce::Point<float> arcCentre { c.x, c.y + arcDrop * s };

    juce::Path arc;
    arc.addCentredArc (
        arcCentre.x, arcCentre.y, arcRadiusAcross * s, arcRadiusDown * s, 0.0f, arcFromRadians, arcToRadians, true);

    const juce::Point<float> p { arcCentre.x + arcRadiusAcross * s * std::sin (arcFromRadians),
        arcCentre.y - arcRadiusDown * s * std::cos (arcFromRadians) };
    juce::Path head;
    head.addTriangle (
        p.x - 0.22f * s, p.y - 0.05f * s, p.x + 0.16f * s, p.y - 0.22f * s, p.x + 0.04f * s, p.y + 0.2f * s);

    const auto mirror = mirrored ? juce::AffineTransform::scale (-1.0f, 1.0f, c.x, c.y) : juce::AffineTransform();
    g.setColour (ink);
    g.strokePath (arc, roundStroke (juce::jmax (strokeShare * s, minimumStroke)), mirror);
    g.fillPath (head, mirror);
}

void drawUndoGlyph (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour ink)
{
    drawCircularArrowGlyph (g, area, ink, false);
}

void drawRedoGlyph (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour ink)
{
    drawCircularArrowGlyph (g, area, ink, true);
}

void drawCopyGlyph (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour ink)
{
    const auto s = side (area);
    const auto c = area.getCentre();

    juce::Path shaft;
    shaft.startNewSubPath (c.x - 0.65f * s, c.y);
    shaft.lineTo (c.x + 0.4f * s, c.y);

    juce::Path head;
    head.addTriangle (c.x + 0.65f * s, c.y, c.x + 0.25f * s, c.y - 0.3f * s, c.x + 0.25f * s, c.y + 0.3f * s);

    g.setColour (ink);
    g.strokePath (shaft, roundStroke (juce::jmax (strokeShare * s, minimumStroke)));
    g.fillPath (head);
}

void drawWindowSizeGlyph (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour ink)
{
    const auto s = side (area);
    const auto square = squareAt (area.getCentre(), s);
    const auto leg = cornerLeg * s;

    juce::Path diagonal;
    diagonal.startNewSubPath (square.getBottomLeft());
    diagonal.lineTo (square.getTopRight());

    juce::Path corners;
    corners.addTriangle (square.getRight(), square.getY(), square.getRight() - leg, square.getY(), square.getRight(),
        square.getY() + leg);
    corners.addTriangle (square.getX(), square.getBottom(), square.getX() + leg, square.getBottom(), square.getX(),
        square.getBottom() - leg);

    g.setColour (ink);
    g.strokePath (diagonal, roundStroke (juce::jmax (diagonalShare * s, minimumDiagonal)));
    g.fillPath (corners);
}
} // namespace qln::ui
