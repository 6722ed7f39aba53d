/*
 * Decides when a cached layer image must be drawn again and draws one. A layer is stale when it is
 * empty or the scale drifted past the tolerance, and it is rendered into a cleared image sized in
 * physical pixels.
 */
#include "editor/StaticLayer.h"

#include <cmath>

namespace qln::ui
{
bool isLayerStale (const juce::Image& image, float imageScale, float scale) noexcept
{
    return image.isNull() || std::abs (scale - imageScale) > layerScaleTolerance;
}

juce::Image renderLayer (int width, int height, float scale, const std::function<void (juce::Graphics&)>& render)
{
    // Each side is at least one pixel, so a component of zero size still gets a valid image.
    juce::Image image (juce::Image::ARGB, std::max (1, juce::roundToInt ((float) width * scale)),
        std::max (1, juce::roundToInt ((float) height * scale)), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    render (g);
    return image;
}
} // namespace qln::ui
