#include "ui/Shading.h"

#include "ui/PaintingNotation.h"

namespace qln::ui
{
using namespace notation;

namespace
{
constexpr int shadowLayers = 9;
constexpr float shadowDensity = 0.3556f; // 2/9 x 1.6: the layers' summed alpha at strength 1
constexpr float glowThreshold = 0.002f;  // below one step of an 8-bit alpha: nothing to see

// The glow's radial profile: a soft, nearly Gaussian fall-off.
constexpr float glowStops[][2] = { { 0.0f, 1.0f }, { 0.2f, 0.82f }, { 0.4f, 0.5f }, { 0.6f, 0.22f }, { 0.8f, 0.06f },
    { 1.0f, 0.0f } };

template <typename FillLayer>
void drawShadowLayers (juce::Graphics& g, juce::Rectangle<float> area, juce::Point<float> offset, float spread,
    float strength, FillLayer&& fillLayer)
{
    const auto moved = area + offset;

    for (int n = shadowLayers; n >= 1; --n)
    {
        const auto share = static_cast<float> (n) / shadowLayers;
        const auto grow = share * spread;
        const auto layer = juce::Rectangle<float> (moved.getX() - grow, moved.getY() - grow,
            juce::jmax (0.0f, moved.getWidth() + 2.0f * grow), juce::jmax (0.0f, moved.getHeight() + 2.0f * grow));
        g.setColour (withAlpha (black, (1.0f - share) * strength * shadowDensity));
        fillLayer (layer, grow);
    }
}
} // namespace

void drawEllipseShadow (
    juce::Graphics& g, juce::Rectangle<float> area, juce::Point<float> offset, float spread, float strength)
{
    drawShadowLayers (
        g, area, offset, spread, strength, [&g] (juce::Rectangle<float> layer, float) { g.fillEllipse (layer); });
}

void drawRoundedShadow (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, juce::Point<float> offset,
    float spread, float strength)
{
    drawShadowLayers (g, area, offset, spread, strength,
        [&g, cornerRadius] (juce::Rectangle<float> layer, float grow)
        { g.fillRoundedRectangle (layer, cornerRadius + grow); });
}

void drawGlow (juce::Graphics& g, juce::Rectangle<float> area, float spread, juce::Colour colour, float intensity)
{
    if (intensity <= glowThreshold)
        return;

    const auto radius = area.getWidth() / 2.0f + spread;
    const auto verticalRadius = area.getHeight() / 2.0f + spread;

    if (radius <= 0.0f || verticalRadius <= 0.0f) // no glow left to draw, and no transform to squeeze by
        return;

    const auto centre = area.getCentre();
    const auto squeeze = verticalRadius / radius;

    juce::ColourGradient gradient (
        withAlpha (colour, intensity), centre, colour.withAlpha (0.0f), { centre.x + radius, centre.y }, true);
    gradient.clearColours();
    for (const auto& stop : glowStops)
        gradient.addColour (stop[0], withAlpha (colour, stop[1] * intensity));

    const juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (1.0f, squeeze, centre.x, centre.y));
    g.setGradientFill (gradient);
    g.fillEllipse (squareAt (centre, 2.0f * radius));
}
} // namespace qln::ui
