#include "ui/CardButton.h"

#include "ui/Fonts.h"
#include "ui/KeyboardFocus.h"
#include "ui/PaintingNotation.h"
#include "ui/Palette.h"
#include "ui/TextLine.h"

namespace qln::ui
{
using namespace notation;

namespace
{
constexpr float corner = 3.0f;
constexpr float disabledOpacity = 0.35f;
constexpr float secondaryHoverAlpha = 0.07f, secondaryOutlineAlpha = 0.85f, outlineThickness = 1.6f;
constexpr float textHeight = 12.88f, textTracking = 0.16f; // 11.5 x 1.12
} // namespace

CardButton::CardButton (const juce::String& buttonText, bool isPrimary)
    : juce::Button (buttonText)
    , primary (isPrimary)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The card holds the focus while it is shown (Escape closes it); its buttons are for the mouse only,
    // so a Return after a click repeats nothing.
    neverTakeKeyboardFocus (*this);
}

void CardButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto w = static_cast<float> (juce::jmax (0, getWidth() - 2));
    const auto h = static_cast<float> (juce::jmax (0, getHeight() - 2));
    const juce::Rectangle<float> face (1.0f, 1.0f, w, h);
    // isEnabled() is false when the button or any parent is disabled.
    const auto opacity = isEnabled() ? 1.0f : disabledOpacity;
    juce::Colour textColour;

    if (primary)
    {
        const auto fill = shouldDrawButtonAsDown          ? black
                          : shouldDrawButtonAsHighlighted ? juce::Colour (0xff2e2a22)
                                                          : palette::ink;
        g.setColour (fill.withMultipliedAlpha (opacity));
        g.fillRoundedRectangle (face, corner);
        textColour = palette::legend;
    }
    else
    {
        if (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown)
        {
            g.setColour (withAlpha (palette::ink, secondaryHoverAlpha));
            g.fillRoundedRectangle (face, corner);
        }

        g.setColour (palette::ink.withMultipliedAlpha (secondaryOutlineAlpha * opacity));
        g.drawRoundedRectangle ({ 1.8f, 1.8f, w - 1.6f, h - 1.6f }, corner, outlineThickness);
        textColour = palette::ink;
    }

    drawTextLine (g, getButtonText(), face, fonts::jostBold (textHeight), juce::Justification::centred,
        textColour.withMultipliedAlpha (opacity), textTracking, true);
}
} // namespace qln::ui
