#include "ui/CardWindow.h"

#include "ui/Fonts.h"
#include "ui/PaintingNotation.h"
#include "ui/Palette.h"
#include "ui/Shading.h"
#include "ui/TextLine.h"

namespace qln::ui
{
using namespace notation;

namespace
{
const juce::String makerLogo { "norvo." };
const juce::String productName { "QUILLON" };

constexpr float cardCorner = 6.0f;
constexpr float headerHeight = 46.0f, accentLineHeight = 2.0f;
constexpr float cornerControlShare = 0.45f; // the header's rounded corners: cubic control points at 0.45 l

constexpr float logoLeft = 22.0f, logoPadding = 4.0f, logoHeight = 22.0f;
constexpr float productGap = 12.0f, productWidth = 240.0f;       // the product name starts 12 after the logo box
constexpr float productHeight = 11.76f, productTracking = 0.26f; // 10.5 x 1.12
constexpr float titleFromRight = 222.0f, titleWidth = 200.0f;
constexpr float titleHeight = 12.32f, titleTracking = 0.3f; // 11 x 1.12

/** The header band: the card's top with its corners rounded, a straight bottom edge. */
juce::Path headerShape (juce::Rectangle<float> card)
{
    const auto x = card.getX(), y = card.getY(), w = card.getWidth();
    const auto l = juce::jmin (w / 2.0f, cardCorner);
    const auto k = cornerControlShare * l;

    juce::Path band;
    band.startNewSubPath (x, y + headerHeight);
    band.lineTo (x, y + l);
    band.cubicTo (x, y + k, x + k, y, x + l, y);
    band.lineTo (x + w - l, y);
    band.cubicTo (x + w - k, y, x + w, y + k, x + w, y + l);
    band.lineTo (x + w, y + headerHeight);
    band.closeSubPath();
    return band;
}
} // namespace

CardWindow::CardWindow (const juce::String& titleToShow)
    : title (titleToShow)
{
}

juce::Rectangle<float> CardWindow::cardArea() const
{
    return { (static_cast<float> (getWidth()) - cardWidth) / 2.0f,
        (static_cast<float> (getHeight()) - cardHeight) / 2.0f, cardWidth, cardHeight };
}

void CardWindow::paint (juce::Graphics& g)
{
    const auto card = cardArea();
    const auto x = card.getX(), y = card.getY(), w = card.getWidth(), h = card.getHeight();

    g.fillAll (withAlpha (black, backdropAlpha));
    drawRoundedShadow (g, card, cardCorner, { 0.0f, 10.0f }, 26.0f, 0.9f);

    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xfffbfaf6), x, y, juce::Colour (0xffeeebe3), x + w, y + h, false));
    g.fillRoundedRectangle (card, cardCorner);
    g.setColour (juce::Colour (0xffd8d3c7));
    g.drawRoundedRectangle ({ x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f }, cardCorner, 1.0f);

    g.setGradientFill (
        juce::ColourGradient::vertical (juce::Colour (0xff2c2e33), y, juce::Colour (0xff131416), y + headerHeight));
    g.fillPath (headerShape (card));

    g.setColour (withAlpha (white, 0.1f)); // a light edge under the top
    g.fillRect (juce::Rectangle<float> (x + cardCorner, y + 1.0f, w - 2.0f * cardCorner, 1.0f));
    g.setColour (withAlpha (palette::accent, 0.9f));
    g.fillRect (juce::Rectangle<float> (x, y + headerHeight, w, accentLineHeight));

    const auto logoFont = fonts::archivoExpandedBlack (logoHeight);
    const auto logoWidth = textWidth (makerLogo, logoFont, 0.0f) + logoPadding;
    drawTextLine (g, makerLogo, { x + logoLeft, y, logoWidth, headerHeight }, logoFont,
        juce::Justification::centredLeft, palette::legend, 0.0f, true);
    drawTextLine (g, productName, { x + logoLeft + productGap + logoWidth, y, productWidth, headerHeight },
        fonts::jostBold (productHeight), juce::Justification::centredLeft, palette::legendDim, productTracking, true);
    drawTextLine (g, title, { x + w - titleFromRight, y, titleWidth, headerHeight }, fonts::jostBold (titleHeight),
        juce::Justification::centredRight, palette::accent, titleTracking, true);
}
} // namespace qln::ui
