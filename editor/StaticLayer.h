#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qln::ui
{
// The displays' static artwork (zone background, VU face and glass) is drawn once into an image at the
// screen's physical pixel scale, so a frame only blits it, and again only after a resize (the owner drops
// the image) or when the scale moved by more than the tolerance below: the same rule for every layer.

/** Scale changes up to this much reuse the cached image (a blit that small is indistinguishable). */
inline constexpr float layerScaleTolerance = 0.01f;

/** Whether a layer cached in `image` at `imageScale` must be drawn again for a context at `scale`. */
bool isLayerStale (const juce::Image& image, float imageScale, float scale) noexcept;

/** A cleared ARGB image of max (1, round (width x scale)) by max (1, round (height x scale)) pixels with
    `render` drawn into it under a scale transform of `scale`, so `render` draws in component units. */
juce::Image renderLayer (int width, int height, float scale, const std::function<void (juce::Graphics&)>& render);
} // namespace qln::ui
