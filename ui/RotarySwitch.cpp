#include "ui/RotarySwitch.h"

#include "ui/KeyboardFocus.h"
#include "ui/PaintingNotation.h"
#include "ui/Shading.h"

#include <cmath>

namespace qln::ui
{
using namespace notation;

namespace
{
constexpr float hubClickShare = 0.2f; // of the smaller side: a click this close to the centre steps on
constexpr int pixelsPerStep = 24;
constexpr float radiusShare = 0.36f; // the pointer's reach, of the smaller side

// The pointer, in its radii R: a hub and a rounded point towards 12 o'clock.
constexpr float hubRadius = 0.62f;
constexpr float pointBaseHalfWidth = 0.42f, pointBaseY = -0.3f, pointControlY = -1.25f;
constexpr float indexFrom = 0.1f, indexTo = 0.95f;

juce::Path pointerShape (float r)
{
    juce::Path shape;
    shape.addEllipse (-hubRadius * r, -hubRadius * r, 2.0f * hubRadius * r, 2.0f * hubRadius * r);
    // Same winding as the hub, so the two overlap as one solid shape.
    shape.startNewSubPath (-pointBaseHalfWidth * r, pointBaseY * r);
    shape.quadraticTo (0.0f, pointControlY * r, pointBaseHalfWidth * r, pointBaseY * r);
    shape.closeSubPath();
    return shape;
}
} // namespace

RotarySwitch::RotarySwitch (std::vector<float> detentAngles)
    : detents (std::move (detentAngles))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    neverTakeKeyboardFocus (*this);
}

void RotarySwitch::setIndex (int newIndex, bool notify)
{
    if (detents.empty())
        return;

    const auto limited = juce::jlimit (0, static_cast<int> (detents.size()) - 1, newIndex);

    if (limited == index)
        return;

    index = limited;
    repaint();

    if (notify && onChange != nullptr)
        onChange (index);
}

void RotarySwitch::mouseDown (const juce::MouseEvent& event)
{
    indexAtMouseDown = index;

    if (detents.empty())
        return;

    const auto offset = event.position - getLocalBounds().toFloat().getCentre();
    const auto count = static_cast<int> (detents.size());
    int chosen = index;

    if (offset.getDistanceFromOrigin() < hubClickShare * static_cast<float> (juce::jmin (getWidth(), getHeight())))
    {
        chosen = (index + 1) % count;
    }
    else
    {
        // Plain differences, no wrap-around: the detents never span the bottom of the dial.
        const auto clickAngle = std::atan2 (offset.x, -offset.y);
        auto nearest = std::abs (clickAngle - detents[0]);
        chosen = 0;

        for (int i = 1; i < count; ++i)
        {
            const auto difference = std::abs (clickAngle - detents[static_cast<size_t> (i)]);

            if (difference < nearest) // on a tie the lower index stays
            {
                nearest = difference;
                chosen = i;
            }
        }
    }

    setIndex (chosen, true);
}

void RotarySwitch::mouseDrag (const juce::MouseEvent& event)
{
    const auto dx = juce::roundToInt (event.position.x - event.mouseDownPosition.x);
    const auto dy = juce::roundToInt (event.position.y - event.mouseDownPosition.y);
    const auto steps = (dx - dy) / pixelsPerStep; // right or up turns clockwise; truncated towards zero

    if (steps != 0)
        setIndex (indexAtMouseDown + steps, true);
}

void RotarySwitch::paint (juce::Graphics& g)
{
    const auto r = static_cast<float> (juce::jmin (getWidth(), getHeight())) * radiusShare;
    const auto c = getLocalBounds().toFloat().getCentre();
    const auto angle = detents.empty() ? 0.0f : detents[static_cast<size_t> (index)];
    auto turned = pointerShape (r);
    turned.applyTransform (juce::AffineTransform::rotation (angle).translated (c));

    drawEllipseShadow (g, squareAt (c, 1.5f * r), { 0.1f * r, 0.16f * r }, 0.4f * r, 0.6f);
    g.setColour (withAlpha (black, 0.5f));
    g.fillPath (turned, juce::AffineTransform::translation (0.08f * r, 0.14f * r));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3a3c), c.x - 0.4f * r, c.y - 0.5f * r,
        juce::Colour (0xff060606), c.x + 0.5f * r, c.y + 0.6f * r, true));
    g.fillPath (turned);
    g.setColour (withAlpha (white, 0.12f));
    g.strokePath (turned, juce::PathStrokeType (0.8f));

    const auto pointer = direction (angle);
    g.setColour (juce::Colour (0xfff1ede3));
    g.drawLine ({ c + pointer * (indexFrom * r), c + pointer * (indexTo * r) }, juce::jmax (0.08f * r, 1.1f));
}
} // namespace qln::ui
