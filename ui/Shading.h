#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qln::ui
{
/** A soft shadow under an elliptical part: nine black layers, each the area moved by `offset` and grown by
    n/9 of `spread` (n = 9 down to 1), the outermost fully transparent and the innermost the darkest,
    at alpha (1 - n/9) x strength x 0.3556. Strength 0 draws nothing visible; a strength high enough
    makes the inner layers opaque. Message thread. */
void drawEllipseShadow (
    juce::Graphics& g, juce::Rectangle<float> area, juce::Point<float> offset, float spread, float strength);

/** The same nine layers as rounded rectangles whose corners grow with them (cornerRadius + n/9 x spread). */
void drawRoundedShadow (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, juce::Point<float> offset,
    float spread, float strength);

/** A radial glow around `area`'s centre: a circle of radius area.w/2 + spread squeezed vertically to reach
    area.h/2 + spread, `colour` at alpha `intensity` in the middle fading to nothing at the rim. Intensity
    at or below 0.002 draws nothing; above 1 the inner stops saturate (lamps run up to 1.2). Restores
    the transform it adds. Message thread. */
void drawGlow (juce::Graphics& g, juce::Rectangle<float> area, float spread, juce::Colour colour, float intensity);
} // namespace qln::ui
