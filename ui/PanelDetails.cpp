#include "ui/PanelDetails.h"

#include "ui/PaintingNotation.h"
#include "ui/Shading.h"
#include "ui/TextLine.h"

namespace qln::ui
{
using namespace notation;

namespace
{
// Screw, in head radii.
constexpr float recessSide = 2.6f;
constexpr float recessInset = 0.12f;
constexpr float slotTurnRadians = 0.35f; // screws are never lined up square in real panels
constexpr float slotLength = 1.15f, slotWidth = 0.26f, slotCorner = 0.08f;
constexpr float centreDotDiameter = 0.32f;

// Screw well.
constexpr float wellRim = 1.2f;
constexpr float wellScrewRadius = 0.36f; // of the well's smaller side

// Engraved line: the light floor sits down and to the right of the cut, lit from the upper left.
constexpr float cutExtraThickness = 1.3f;
const juce::Point<float> floorOffset { 0.175f, 0.225f };
constexpr float glintThickness = 0.6f;

// Dial scale.
constexpr float minorTickShare = 0.55f;
constexpr float minorTickThickness = 0.9f, majorTickThickness = 1.4f;
constexpr float labelPadding = 4.0f, labelMinimumWidthHeights = 3.2f, labelHeightHeights = 1.2f;

// Inset panel.
constexpr int innerShadowRings = 6;
constexpr float ringStep = 0.8f;       // left, top and right edges move in by this per ring
constexpr float ringHeightGain = 1.0f; // with the top 0.8 lower, the bottom ends 0.2 lower per ring: the
                                       // rings crowd together along the top, where the shadow gathers

void fillRadial (juce::Graphics& g, const juce::Path& shape, juce::Point<float> from, juce::Point<float> to,
    std::initializer_list<std::pair<float, juce::Colour>> stops)
{
    juce::ColourGradient gradient;
    gradient.isRadial = true;
    gradient.point1 = from;
    gradient.point2 = to;
    for (const auto& [position, colour] : stops)
        gradient.addColour (position, colour);
    g.setGradientFill (gradient);
    g.fillPath (shape);
}

juce::Path ellipse (juce::Rectangle<float> area)
{
    juce::Path path;
    path.addEllipse (area);
    return path;
}
} // namespace

void drawScrew (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    const auto r = radius;
    const auto recess = squareAt (centre, recessSide * r);
    g.setGradientFill (juce::ColourGradient (
        withAlpha (black, 0.85f), recess.getTopLeft(), withAlpha (white, 0.22f), recess.getBottomRight(), false));
    g.fillEllipse (recess);
    g.setColour (withAlpha (black, 0.55f));
    g.fillEllipse (recess.reduced (recessInset * r));

    const auto head = squareAt (centre, 2.0f * r);
    drawEllipseShadow (g, head, { 0.1f * r, 0.18f * r }, 0.35f * r, 0.6f);

    fillRadial (g, ellipse (head), { centre.x - 0.45f * r, centre.y - 0.5f * r },
        { centre.x + 0.8f * r, centre.y + 0.9f * r },
        { { 0.0f, juce::Colour (0xfff2f3f4) }, { 0.45f, juce::Colour (0xffb3b7bc) },
            { 0.8f, juce::Colour (0xff6b7077) }, { 1.0f, juce::Colour (0xff3a3d42) } });
    g.setColour (juce::Colour (0xff2a2c30));
    g.drawEllipse (head, juce::jmax (0.08f * r, 0.6f));

    const juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::rotation (slotTurnRadians, centre.x, centre.y));

    for (const auto slot :
        { boxAt (centre, slotLength * r, slotWidth * r), boxAt (centre, slotWidth * r, slotLength * r) })
    {
        g.setColour (withAlpha (white, 0.35f));
        g.fillRoundedRectangle (slot + juce::Point<float> (0.06f * r, 0.07f * r), slotCorner * r);
        g.setGradientFill (juce::ColourGradient (
            juce::Colour (0xff15171a), slot.getTopLeft(), juce::Colour (0xff4a4e55), slot.getBottomRight(), false));
        g.fillRoundedRectangle (slot, slotCorner * r);
    }

    g.setColour (juce::Colour (0xff101113));
    g.fillEllipse (squareAt (centre, centreDotDiameter * r));

    const juce::Point<float> highlightCentre { centre.x - 0.4f * r, centre.y - 0.48f * r };
    fillRadial (g, ellipse (boxAt (highlightCentre, 0.9f * r, 0.6f * r)), { centre.x - 0.5f * r, centre.y - 0.55f * r },
        { centre.x - 0.05f * r, centre.y - 0.1f * r },
        { { 0.0f, withAlpha (white, 0.65f) }, { 1.0f, withAlpha (white, 0.0f) } });
}

void drawScrewWell (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto side = juce::jmin (area.getWidth(), area.getHeight());
    const auto corner = side / 2.0f;

    g.setGradientFill (juce::ColourGradient (
        withAlpha (black, 0.9f), area.getTopLeft(), withAlpha (white, 0.25f), area.getBottomRight(), false));
    g.fillRoundedRectangle (area.expanded (wellRim), corner + wellRim);

    g.setColour (juce::Colour (0xff060607));
    g.fillRoundedRectangle (area, corner);

    g.setGradientFill (juce::ColourGradient (
        black, area.getX(), area.getY(), juce::Colour (0xff1c1d20), area.getX(), area.getBottom(), false));
    g.fillRoundedRectangle (area.reduced (1.0f), juce::jmax (0.0f, corner - 1.0f));

    drawScrew (g, area.getCentre(), wellScrewRadius * side);
}

void drawEngravedLine (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, float thickness)
{
    g.setColour (withAlpha (black, 0.7f));
    g.drawLine ({ from, to }, thickness + cutExtraThickness);

    g.setColour (juce::Colour (0xfff3efe6));
    g.drawLine ({ from + floorOffset, to + floorOffset }, thickness);

    const auto depth = 0.5f * thickness + 0.5f;
    const juce::Point<float> glintOffset { 0.35f * depth, 0.45f * depth };
    g.setColour (withAlpha (white, 0.28f));
    g.drawLine ({ from + glintOffset, to + glintOffset }, glintThickness);
}

void drawDialScale (juce::Graphics& g, juce::Point<float> centre, float innerRadius, float outerRadius,
    float startAngle, float endAngle, int numTicks, const std::vector<ScaleMark>& marks, float labelRadius,
    const juce::Font& font, juce::Colour colour)
{
    const auto ticks = juce::jmax (1, numTicks);
    const auto span = endAngle - startAngle;
    const auto minorEnd = innerRadius + minorTickShare * (outerRadius - innerRadius);

    g.setColour (withAlpha (colour, 0.75f));
    for (int i = 0; i <= ticks; ++i)
    {
        const auto angle = startAngle + span * static_cast<float> (i) / static_cast<float> (ticks);
        g.drawLine ({ pointAt (centre, angle, innerRadius), pointAt (centre, angle, minorEnd) }, minorTickThickness);
    }

    const auto fontHeight = font.getHeight();
    for (const auto& mark : marks)
    {
        const auto angle = startAngle + span * mark.fraction;
        g.setColour (colour);
        g.drawLine ({ pointAt (centre, angle, innerRadius), pointAt (centre, angle, outerRadius) }, majorTickThickness);

        const auto width =
            juce::jmax (textWidth (mark.text, font, 0.0f) + labelPadding, labelMinimumWidthHeights * fontHeight);
        drawTextLine (g, mark.text,
            boxAt (pointAt (centre, angle, labelRadius), width, labelHeightHeights * fontHeight), font,
            juce::Justification::centred, colour, 0.0f, true);
    }
}

void drawInsetPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, float rim)
{
    g.setGradientFill (juce::ColourGradient (
        withAlpha (black, 0.85f), area.getTopLeft(), withAlpha (white, 0.16f), area.getBottomRight(), false));
    g.fillRoundedRectangle (area.expanded (rim), cornerRadius + rim);

    g.setColour (withAlpha (black, 0.9f));
    g.fillRoundedRectangle (area, cornerRadius);

    g.setColour (withAlpha (black, 0.12f));
    for (int i = 0; i < innerShadowRings; ++i)
    {
        const auto step = static_cast<float> (i);
        const juce::Rectangle<float> ring (area.getX() + ringStep * step, area.getY() + ringStep * step,
            juce::jmax (0.0f, area.getWidth() - 2.0f * ringStep * step),
            juce::jmax (0.0f, area.getHeight() - 2.0f * ringStep * step) + ringHeightGain * step);
        g.drawRoundedRectangle (ring, cornerRadius, 1.0f);
    }
}
} // namespace qln::ui
