#include "editor/AboutOverlay.h"

#include "ui/Fonts.h"
#include "ui/KeyboardFocus.h"
#include "ui/PaintingNotation.h"
#include "ui/Palette.h"
#include "ui/Shading.h"
#include "ui/TextLine.h"

#include <qln/ProductVersion.h>

namespace qln::ui
{
using namespace notation;

namespace
{
constexpr float cardWidth = 460.0f, cardHeight = 360.0f, cardCorner = 6.0f;
constexpr float textInset = 34.0f, columnWidth = 392.0f; // the text column inside the card
constexpr int paragraphMaxLines = 3;

const juce::Colour backdrop = black.withAlpha ((juce::uint8) 0x9e);
const juce::Colour paperLight { 0xfffbfaf6 }, paperDark { 0xffeeebe3 };
const juce::Colour paperLine { 0xffd8d3c7 };
const juce::Colour secondaryInk { 0xff6c675d };

const juce::String separator = juce::String ("   ") + juce::String::charToString ((juce::juce_wchar) 0x00b7) + "   ";

const char* const description =
    "Keeps a vocal at its target loudness before the compressor: a phrase rider for the level of each line and a "
    "syllable leveler for the words inside it. Pauses, breaths and noise below Floor are left alone.";
const char* const credits = "Fonts: Archivo, Jost, DM Mono, IBM Plex (SIL Open Font License 1.1).\n"
                            "VST is a registered trademark of Steinberg Media Technologies GmbH.";
} // namespace

AboutOverlay::AboutOverlay()
{
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

AboutOverlay::~AboutOverlay() = default;

juce::Rectangle<float> AboutOverlay::cardArea() const noexcept
{
    return { (float) getWidth() / 2.0f - cardWidth / 2.0f, (float) getHeight() / 2.0f - cardHeight / 2.0f, cardWidth,
        cardHeight };
}

void AboutOverlay::mouseDown (const juce::MouseEvent&)
{
    // The card had the keys so that Escape reaches it; hidden, nothing of the plug-in keeps them.
    releaseKeyboardFocus (*this);
    setVisible (false);
}

bool AboutOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();

    if (key.getKeyCode() != juce::KeyPress::escapeKey || modifiers.isShiftDown() || modifiers.isCtrlDown()
        || modifiers.isAltDown())
        return false;

    releaseKeyboardFocus (*this);
    setVisible (false);
    return true;
}

void AboutOverlay::paint (juce::Graphics& g)
{
    const auto card = cardArea();
    const auto cardX = card.getX(), cardY = card.getY();
    const auto x = cardX + textInset;

    g.fillAll (backdrop);

    drawRoundedShadow (g, card, cardCorner, { 0.0f, 8.0f }, 22.0f, 0.9f);
    g.setGradientFill (juce::ColourGradient (paperLight, card.getTopLeft(), paperDark, card.getBottomRight(), false));
    g.fillRoundedRectangle (card, cardCorner);
    g.setColour (paperLine);
    g.drawRoundedRectangle ({ cardX + 0.5f, cardY + 0.5f, cardWidth - 1.0f, cardHeight - 1.0f }, cardCorner, 1.0f);

    drawTextLine (g, "norvo.", { x, cardY + 28.0f, columnWidth, 52.0f }, fonts::archivoExpandedBlack (44.0f),
        juce::Justification::centredLeft, palette::ink, -0.01f);
    drawTextLine (g, "QUILLON", { x, cardY + 86.0f, columnWidth, 20.0f }, fonts::jostBold (16.8f),
        juce::Justification::centredLeft, palette::ink, 0.32f);
    drawTextLine (g, "MODEL QLN-1" + separator + "VERSION " + juce::String (productVersion) + separator + "VST3",
        { x, cardY + 106.0f, columnWidth, 18.0f }, fonts::jostBold (11.76f), juce::Justification::centredLeft,
        secondaryInk, 0.22f);

    g.setColour (paperLine);
    g.fillRect (x, cardY + 138.0f, columnWidth, 1.0f);

    g.setColour (palette::ink);
    g.setFont (fonts::jostMedium (15.68f));
    g.drawFittedText (description, { juce::roundToInt (x), juce::roundToInt (cardY + 151.0f), (int) columnWidth, 54 },
        juce::Justification::topLeft, paragraphMaxLines, 1.0f);

    g.setColour (secondaryInk);
    g.setFont (fonts::jostMedium (13.44f));
    g.drawFittedText (credits, { juce::roundToInt (x), juce::roundToInt (cardY + 213.0f), (int) columnWidth, 52 },
        juce::Justification::topLeft, paragraphMaxLines, 1.0f);

    drawTextLine (g, "CLICK ANYWHERE TO CLOSE", { x, cardY + 302.0f, columnWidth, 30.0f }, fonts::jostBold (10.64f),
        juce::Justification::centred, secondaryInk.withAlpha ((juce::uint8) 0xcc), 0.25f);
}
} // namespace qln::ui
