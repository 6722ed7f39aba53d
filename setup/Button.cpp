/*
 * Paints the setup's push button: the constructor only sets a pointing-hand cursor, and
 * paintButton draws everything from the fields `primary`, `danger` and `description` on each
 * repaint. The plate is a vertical gradient inside a one-pixel margin. A primary plate is faded by
 * the disabled opacity and gets a glow, while a secondary plate keeps full colour and draws an
 * outline. The text then goes either as one centred label or as a title over a smaller description
 * line.
 */
#include "setup/Button.h"

#include "setup/SetupColours.h"
#include "ui/Fonts.h"
#include "ui/Shading.h"
#include "ui/TextLine.h"

namespace qln::setup
{
namespace
{
constexpr float corner = 4.0f;
constexpr float disabledOpacity = 0.45f;
constexpr float glowSpread = 10.0f, glowHighlighted = 0.22f, glowNormal = 0.14f;
constexpr float lineAlphaPrimary = 0.35f;
constexpr juce::uint8 lineAlphaSecondary = 0x1a;
constexpr float dangerOutlineAlpha = 0.55f, plainOutlineAlpha = 0.6f;
constexpr float labelHeight = 13.44f, labelTracking = 0.16f;
constexpr float titleHeight = 16.8f, titleTracking = 0.14f;
constexpr float descriptionHeight = 14.56f, descriptionAlpha = 0.72f;
constexpr float titleBandFraction = 0.55f;
constexpr float maxSideInset = 16.0f, sideInsetFraction = 0.12f;

const juce::Colour secondaryPlate { 0xff2a2c30 };
const juce::Colour primaryText { 0xff1a1205 };

// Turns an opacity into a colour byte: 0.45 gives round(114.75) = 115, and the cap keeps values
// above 1 at 255.
juce::uint8 alphaOf (float opacity) { return (juce::uint8) juce::jmin (juce::roundToInt (255.0f * opacity), 255); }
} // namespace

Button::Button (const juce::String& buttonText, bool isPrimary)
    : juce::Button (buttonText)
    , primary (isPrimary)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void Button::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The plate sits one pixel inside the component on every side; jmax keeps its size at zero
    // rather than negative when the component is under 2 px.
    const auto w = (float) juce::jmax (getWidth() - 2, 0);
    const auto h = (float) juce::jmax (getHeight() - 2, 0);
    const juce::Rectangle<float> plate (1.0f, 1.0f, w, h);
    const auto enabled = isEnabled(); // false when this or any parent is disabled
    const auto opacity = enabled ? 1.0f : disabledOpacity;
    const juce::Line<float> catchLight (5.0f, 2.0f, w - 3.0f, 2.0f);

    if (primary)
    {
        const auto top = colours::accent.brighter (shouldDrawButtonAsHighlighted ? 0.25f : 0.1f);
        const auto bottom = colours::accent.darker (shouldDrawButtonAsDown ? 0.6f : 0.35f);
        g.setGradientFill (juce::ColourGradient (top.withAlpha (alphaOf (opacity)), 1.0f, 1.0f,
            bottom.withAlpha (alphaOf (opacity)), 1.0f, h + 1.0f, false));
        g.fillRoundedRectangle (plate, corner);
        // The glow's strength is zero when disabled, so a disabled primary plate shows no glow.
        ui::drawGlow (g, plate, glowSpread, colours::accent,
            enabled ? (shouldDrawButtonAsHighlighted ? glowHighlighted : glowNormal) : 0.0f);
        g.setColour (juce::Colours::white.withAlpha (lineAlphaPrimary * opacity));
        g.drawLine (catchLight, 1.0f);
    }
    else
    {
        const auto top = secondaryPlate.brighter (shouldDrawButtonAsHighlighted ? 0.12f : 0.0f);
        const auto bottom = secondaryPlate.darker (shouldDrawButtonAsDown ? 0.5f : 0.3f);
        // Unlike the primary plate, this gradient ignores `opacity`, so a disabled secondary plate
        // fades only through its text colour.
        g.setGradientFill (juce::ColourGradient (top, 1.0f, 1.0f, bottom, 1.0f, h + 1.0f, false));
        g.fillRoundedRectangle (plate, corner);
        g.setColour (juce::Colours::white.withAlpha (lineAlphaSecondary));
        g.drawLine (catchLight, 1.0f);
        g.setColour (
            danger ? colours::body.withAlpha (dangerOutlineAlpha) : juce::Colours::black.withAlpha (plainOutlineAlpha));
        g.drawRoundedRectangle (plate, corner, 1.0f);
    }

    const auto textColour = (primary ? primaryText : colours::light).withAlpha (alphaOf (opacity));
    // The side inset grows with width up to a cap: w = 200 gives min(24, 16) = 16, leaving 168 for
    // text.
    const auto inset = juce::jmin (sideInsetFraction * w, maxSideInset);
    const auto textWidth = juce::jmax (w - 2.0f * inset, 0.0f);

    if (description.isEmpty())
    {
        ui::drawTextLine (g, getButtonText(), { 1.0f + inset, 1.0f, textWidth, h }, ui::fonts::jostBold (labelHeight),
            juce::Justification::centred, textColour, labelTracking);
        return;
    }

    // With h = 60, the title band is 33 and a = 34. The title is fitted bottom-left in y 5 to 34,
    // and the description starts at y 36 with height 25.
    const auto titleBand = juce::jmin (h, titleBandFraction * h);
    const auto a = titleBand + 1.0f;
    const auto rest = h - titleBand;
    ui::drawTextLine (g, getButtonText(), { 1.0f + inset, 5.0f, textWidth, juce::jmax (a - 5.0f, 0.0f) },
        ui::fonts::jostBold (titleHeight), juce::Justification::bottomLeft, textColour, titleTracking);
    g.setColour (textColour.withMultipliedAlpha (descriptionAlpha));
    g.setFont (ui::fonts::jostMedium (descriptionHeight));
    // The final true lets the framework end over-long description text with an ellipsis instead of
    // overflowing the plate.
    g.drawText (description, juce::Rectangle<float> (1.0f + inset, a + 2.0f, textWidth, juce::jmax (rest - 2.0f, 0.0f)),
        juce::Justification::topLeft, true);
}
} // namespace qln::setup
