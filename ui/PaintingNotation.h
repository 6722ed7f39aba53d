#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

/** The notation every painting recipe of the programs is written in, as code: alphas as fractions, angles
    in radians clockwise from 12 o'clock, squares centred on a point. */
namespace qln::ui::notation
{
inline const juce::Colour white { 0xffffffff }; // highlights are white at some alpha
inline const juce::Colour black { 0xff000000 }; // shades are black at some alpha

inline constexpr float pi = juce::MathConstants<float>::pi;
inline constexpr float twoPi = juce::MathConstants<float>::twoPi;
inline constexpr float quarterPi = pi / 4.0f; // the light comes from the upper left

/** `colour` with alpha `alpha` stored as round (255 alpha); at or below 0 gives 0, at or above 1 gives 255
    (glows above full intensity saturate instead of wrapping). */
inline juce::Colour withAlpha (juce::Colour colour, float alpha) noexcept
{
    return colour.withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
}

/** The unit vector at `angle`: (sin angle, -cos angle); 0 points up, pi / 2 to the right. */
inline juce::Point<float> direction (float angle) noexcept { return { std::sin (angle), -std::cos (angle) }; }

/** The point at `angle` and `radius` around `centre`. */
inline juce::Point<float> pointAt (juce::Point<float> centre, float angle, float radius) noexcept
{
    return centre + direction (angle) * radius;
}

/** The square of side `side` centred on `centre`. */
inline juce::Rectangle<float> squareAt (juce::Point<float> centre, float side) noexcept
{
    return juce::Rectangle<float> (side, side).withCentre (centre);
}

/** The rectangle of `width` x `height` centred on `centre`. */
inline juce::Rectangle<float> boxAt (juce::Point<float> centre, float width, float height) noexcept
{
    return juce::Rectangle<float> (width, height).withCentre (centre);
}
} // namespace qln::ui::notation
