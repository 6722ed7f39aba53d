/*
 * Paints a toggle button as a rounded box at its left, holding a glowing filled square while the
 * button is on, with the button text as the label to its right; hovering changes only the box
 * outline, and disabling changes only the label colour.
 */
#include "setup/Check.h"

#include "setup/SetupColours.h"
#include "ui/Fonts.h"
#include "ui/Shading.h"

namespace qln::setup
{
namespace
{
constexpr float boxSize = 17.0f, boxCorner = 3.0f, boxOutline = 1.2f;
constexpr float tickInset = 4.0f, tickSize = 9.0f, tickCorner = 1.5f, tickGlowSpread = 5.0f, tickGlow = 0.3f;
constexpr float labelHeight = 16.8f, labelGap = 8.0f;
const juce::Colour idleOutline = juce::Colour (0xff3a3c41).brighter (0.3f);
} // namespace

Check::Check (const juce::String& buttonText)
    : juce::ToggleButton (buttonText)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void Check::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto width = (float) getWidth(), height = (float) getHeight();
    // The box is centred in a square of side d at the left: a 100 by 24 button gives d = 24 and
    // the box at (3.5, 3.5), and the label then starts at x = 32 with width 68.
    const auto d = juce::jmin (width, height);
    const juce::Rectangle<float> box ((d - boxSize) / 2.0f, (height - boxSize) / 2.0f, boxSize, boxSize);

    g.setColour (colours::well);
    g.fillRoundedRectangle (box, boxCorner);
    g.setColour (shouldDrawButtonAsHighlighted ? colours::body : idleOutline);
    g.drawRoundedRectangle (box, boxCorner, boxOutline);

    if (getToggleState())
    {
        // An inset of 4 in a box of 17 leaves 4 + 9 + 4, so the tick sits centred in the box.
        const juce::Rectangle<float> tick (box.getX() + tickInset, box.getY() + tickInset, tickSize, tickSize);
        ui::drawGlow (g, tick, tickGlowSpread, colours::accent, tickGlow);
        g.setColour (colours::accent);
        g.fillRoundedRectangle (tick, tickCorner);
    }

    g.setColour (isEnabled() ? colours::light : colours::dim);
    g.setFont (ui::fonts::jostMedium (labelHeight));
    g.drawText (getButtonText(),
        juce::Rectangle<float> (d + labelGap, 0.0f, juce::jmax (width - d - labelGap, 0.0f), height),
        juce::Justification::centredLeft, true);
}
} // namespace qln::setup
