#include "ui/SmallKey.h"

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
constexpr float capCorner = 3.0f;
constexpr float capLeft = 1.5f, capTopUp = 1.5f, capTopDown = 2.5f; // a pressed cap sinks by one unit
constexpr float shadowTop = 3.0f;
constexpr float glyphInsetShare = 0.28f; // of the cap's height, on every side
constexpr float labelShare = 0.5f, maximumLabelHeight = 13.0f, typeScale = 1.12f, labelTracking = 0.06f;
constexpr float disabledInkAlpha = 0.35f, restingInkAlpha = 0.82f;
} // namespace

SmallKey::SmallKey (const juce::String& name, GlyphPainter glyphToShow)
    : juce::Button (name)
    , glyph (std::move (glyphToShow))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The framework's buttons take the focus and then click on Return: in a plug-in the key is the host's.
    neverTakeKeyboardFocus (*this);
}

void SmallKey::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto w = static_cast<float> (juce::jmax (0, getWidth() - 3));
    const auto h = static_cast<float> (juce::jmax (0, getHeight() - 3));
    const auto top = shouldDrawButtonAsDown ? capTopDown : capTopUp;
    const juce::Rectangle<float> cap (capLeft, top, w, h);

    g.setColour (withAlpha (black, 0.55f));
    g.fillRoundedRectangle ({ capLeft, shadowTop, w, h }, capCorner);

    g.setGradientFill (
        juce::ColourGradient::vertical (juce::Colour (shouldDrawButtonAsHighlighted ? 0xff34373b : 0xff2a2c30),
            cap.getY(), juce::Colour (0xff131416), cap.getBottom()));
    g.fillRoundedRectangle (cap, capCorner);

    g.setColour (withAlpha (white, 0.1f)); // light along the top edge
    g.drawLine (4.5f, top + 0.8f, w - 1.5f, top + 0.8f, 1.0f);
    g.setColour (withAlpha (black, 0.8f));
    g.drawRoundedRectangle (cap, capCorner, 0.8f);

    // isEnabled() is false when the key or any parent is disabled: a disabled bar dims every key in it.
    const auto ink = ! isEnabled() ? withAlpha (palette::legendDim, disabledInkAlpha)
                     : lit         ? palette::accent
                           : withAlpha (palette::legend, shouldDrawButtonAsHighlighted ? 1.0f : restingInkAlpha);

    if (glyph != nullptr)
    {
        const auto inset = glyphInsetShare * h;
        glyph (g,
            { cap.getX() + inset, cap.getY() + inset, juce::jmax (0.0f, w - 2.0f * inset),
                juce::jmax (0.0f, h - 2.0f * inset) },
            ink);
    }
    else
    {
        drawTextLine (g, label, cap, fonts::jostBold (juce::jmin (h * labelShare, maximumLabelHeight) * typeScale),
            juce::Justification::centred, ink, labelTracking, true);
    }
}
} // namespace qln::ui
