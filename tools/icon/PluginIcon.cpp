#include "tools/icon/PluginIcon.h"

#include "ui/Palette.h"

#include <algorithm>

namespace qln::vst3
{
namespace
{
// Proportions of the icon's side.
namespace Layout
{
constexpr float cornerRadius = 0.2f;
constexpr float ringCentre = 0.46f; // x and y: the tail needs the room to the lower right
constexpr float ringRadius = 0.26f; // to the middle of the stroke
constexpr float strokeWidth = 0.11f;
constexpr float minimumStrokePx = 1.5f; // below this the 16 px ring breaks up
constexpr float tailStart = 0.60f;      // x and y, on the ring
constexpr float tailEnd = 0.80f;
} // namespace Layout
} // namespace

juce::Image drawPluginIcon (int sizePx)
{
    juce::Image image (juce::Image::ARGB, sizePx, sizePx, true);
    juce::Graphics g (image);
    const auto side = (float) sizePx;

    const auto tile = juce::Rectangle<float> (side, side);
    g.setGradientFill (juce::ColourGradient::vertical (ui::palette::panel, 0.0f, ui::palette::background, side));
    g.fillRoundedRectangle (tile, Layout::cornerRadius * side);

    const auto stroke = std::max (Layout::minimumStrokePx, Layout::strokeWidth * side);
    const auto centre = Layout::ringCentre * side;
    const auto radius = Layout::ringRadius * side;
    g.setColour (ui::palette::accent);
    g.drawEllipse (centre - radius, centre - radius, 2.0f * radius, 2.0f * radius, stroke);

    juce::Path tail;
    tail.startNewSubPath (Layout::tailStart * side, Layout::tailStart * side);
    tail.lineTo (Layout::tailEnd * side, Layout::tailEnd * side);
    g.setColour (ui::palette::legend);
    g.strokePath (tail, juce::PathStrokeType (stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    return image;
}
} // namespace qln::vst3
