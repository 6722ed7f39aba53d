#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace qln::ui
{
/** Brushed metal: a new opaque ARGB image of round (width x scale) x round (height x scale) pixels (each
    at least 1) whose grain runs horizontally or vertically, tinted by `tint`, with a soft diagonal
    highlight and a light-to-dark vertical shading. The same arguments always give the same image.
    Allocates the image; callers cache it per physical scale. Message thread (any thread would do). */
juce::Image makeBrushedMetal (
    int width, int height, float scale, bool horizontalGrain, juce::Colour tint, std::uint32_t seed);

/** Panel grain: a new opaque ARGB image, `width` x 960 design units times `scale` (each side at least one
    pixel), of fine horizontal grain tinted by `tint`, slightly lighter at the top. Deterministic, like
    makeBrushedMetal. */
juce::Image makePanelGrain (int width, float scale, juce::Colour tint);
} // namespace qln::ui
