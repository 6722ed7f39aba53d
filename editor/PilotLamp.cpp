/*
 * Paints the lamp in layers, back to front: two glows, the bezel's shadow and gradient disc, the
 * dark throat, a ring, the lens gradient, six facet lines and a highlight. Every size scales with
 * lensRadius, and the glow blends each lit colour in.
 */
#include "editor/PilotLamp.h"

#include "ui/PaintingNotation.h"
#include "ui/Palette.h"
#include "ui/Shading.h"

#include <cmath>

namespace qln
{
using namespace ui::notation;

namespace
{
// Sizes in lens radii.
constexpr float haloSpread = 2.6f;
constexpr float bezelSide = 2.5f;
constexpr float throatInset = 0.2f;
constexpr float facetLength = 0.95f;
constexpr int facetCount = 6;

// Intensities at full glow.
constexpr float haloIntensity = 0.28f;
constexpr float innerGlowIntensity = 0.4f;
constexpr float ringAlpha = 0.45f;
constexpr float ringGrowth = 0.6f; // units beyond the lens

const juce::Colour bezelLight { 0xfff0f2f4 }, bezelDark { 0xff474b51 };
const juce::Colour lensCoreTint { 0xfffff3d4 }, lensEdgeTint { 0xffb8360c };
} // namespace

PilotLamp::~PilotLamp() = default;

void PilotLamp::paint (juce::Graphics& g)
{
    const juce::Point<float> centre { (float) getWidth() / 2.0f, (float) getHeight() / 2.0f };
    const auto b = lensRadius;
    // Only the glows use e, which may reach maxGlow: at glow 1.2 the halo's intensity is 0.28 ×
    // 1.2 = 0.336.
    const auto e = juce::jlimit (0.0f, maxGlow, glow);
    const auto f = juce::jmin (e, 1.0f); // the lens and ring saturate at full glow; only the glows go beyond
    const auto lamp = ui::palette::accent;
    const auto lens = squareAt (centre, 2.0f * b);

    ui::drawGlow (g, lens, haloSpread * b, lamp, haloIntensity * e);
    ui::drawGlow (g, lens, b, lamp.brighter (0.2f), innerGlowIntensity * e);

    const auto bezel = squareAt (centre, bezelSide * b);
    ui::drawEllipseShadow (g, bezel, { 0.08f * b, 0.14f * b }, 0.3f * b, 0.6f);
    g.setGradientFill (juce::ColourGradient (bezelLight, bezel.getTopLeft(), bezelDark, bezel.getBottomRight(), false));
    g.fillEllipse (bezel);
    g.setColour (black.withAlpha ((juce::uint8) 0xb2));
    // The throat is 2.5 − 0.4 = 2.1 radii across, so a dark rim 0.05 radii wide shows around the
    // lens. At radius 7.5 the throat is 15.75 units across and the lens 15.
    g.fillEllipse (bezel.reduced (throatInset * b));

    g.setColour (withAlpha (lamp, ringAlpha * f));
    // The ring sits 0.6 units outside the lens at any radius; this offset is not a multiple of the
    // radius.
    g.drawEllipse (lens.expanded (ringGrowth), 1.0f);

    const auto core = lamp.interpolatedWith (lensCoreTint, 0.6f);
    const auto dim = lamp.darker (1.8f);
    const auto deep = lamp.darker (3.4f);
    const auto edge = lamp.interpolatedWith (lensEdgeTint, 0.4f).darker (0.3f);
    // A radial gradient runs from just above and left of the centre out to the lens edge on the
    // right. Unlit it goes from dim to deep, lit from the core tint to the edge tint, with f
    // blending between the two.
    juce::ColourGradient lensFill (dim.interpolatedWith (core, f), centre - juce::Point<float> (0.08f * b, 0.08f * b),
        deep.interpolatedWith (edge, f), { centre.x + b, centre.y }, true);
    lensFill.addColour (0.45, dim.interpolatedWith (lamp, f));
    g.setGradientFill (lensFill);
    g.fillEllipse (lens);

    g.setColour (black.withAlpha ((juce::uint8) 0x1a));
    for (int i = 0; i < facetCount; ++i)
    {
        // Six spokes, 60 degrees apart and 0.95 radii long, stop just inside the lens edge.
        const auto a = (float) i * twoPi / (float) facetCount;
        g.drawLine (
            { centre, { centre.x + facetLength * b * std::cos (a), centre.y + facetLength * b * std::sin (a) } }, 0.6f);
    }

    g.setGradientFill (juce::ColourGradient (white.withAlpha ((juce::uint8) 0xb2), centre.x - 0.45f * b,
        centre.y - 0.5f * b, white.withAlpha ((juce::uint8) 0), centre.x, centre.y, true));
    g.fillEllipse (centre.x - 0.7f * b, centre.y - 0.65f * b, 0.7f * b, 0.5f * b);
}
} // namespace qln
