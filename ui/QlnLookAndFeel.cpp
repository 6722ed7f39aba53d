#include "ui/QlnLookAndFeel.h"

#include "ui/Fonts.h"
#include "ui/PaintingNotation.h"
#include "ui/Palette.h"
#include "ui/TextLine.h"

namespace qln::ui
{
using namespace notation;

namespace
{
// Font heights: base sizes times the faceplate's 1.12 type scale.
constexpr float typeScale = 1.12f;
constexpr float maximumButtonTextHeight = 15.0f, buttonTextShare = 0.55f;
constexpr float alertTitleHeight = 19.04f;    // 17 x 1.12
constexpr float alertMessageHeight = 16.8f;   // 15 x 1.12
constexpr float alertTextHeight = 15.68f;     // 14 x 1.12
constexpr float shortcutTextHeight = 14.56f;  // 13 x 1.12
constexpr float sectionHeaderHeight = 12.88f; // 11.5 x 1.12
constexpr float sectionHeaderTracking = 0.18f;
constexpr float tooltipTextHeight = 15.68f;

// Popup menu rows, in pixels of the menu window.
constexpr float menuOutlineAlpha = 0.5f, separatorAlpha = 0.3f, inactiveTextAlpha = 0.4f;
constexpr int separatorInset = 8;
constexpr int highlightInset = 2;
constexpr float highlightCorner = 3.0f;
constexpr int tickLeft = 12, tickDiameter = 6;
constexpr int iconLeft = 6, iconTop = 4, iconSideMargins = 8; // the icon box is 8 narrower than the row
constexpr int textLeft = 26, textRightMargin = 12;            // the text box spans x + 26 .. x + w - 12
constexpr int arrowFromRight = 17, arrowTipFromRight = 12, arrowHalfHeight = 4;
constexpr int narrowestRowForArrow = 5;
constexpr int sectionHeaderInset = 12;

// Tooltips: the box is the text plus padding, and never wider than this.
constexpr int tooltipMaximumWidth = 360;
constexpr int tooltipExtraWidth = 22; // 8 padding each side plus room for rounding
constexpr int tooltipPaddingX = 8, tooltipPaddingY = 6;
constexpr int tooltipLeftOfMouse = 12, tooltipRightOfMouse = 24; // clear of the pointer's arrow
constexpr int tooltipAboveMouse = 6, tooltipBelowMouse = 6;
constexpr float tooltipCorner = 3.0f;

/** The tooltip text as a block: word-wrapped to `width`, left and top aligned. */
juce::TextLayout layoutTooltip (const juce::String& text, float width, juce::Colour colour)
{
    juce::AttributedString attributed;
    attributed.setText (text);
    attributed.setFont (fonts::jostMedium (tooltipTextHeight));
    attributed.setColour (colour);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.setJustification (juce::Justification::topLeft);

    juce::TextLayout layout;
    layout.createLayout (attributed, width);
    return layout;
}
} // namespace

juce::Font QlnLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return fonts::jostBold (
        juce::jmin (static_cast<float> (buttonHeight) * buttonTextShare, maximumButtonTextHeight) * typeScale);
}

juce::Font QlnLookAndFeel::getAlertWindowTitleFont() { return fonts::jostBold (alertTitleHeight); }

juce::Font QlnLookAndFeel::getAlertWindowMessageFont() { return fonts::jostMedium (alertMessageHeight); }

juce::Font QlnLookAndFeel::getAlertWindowFont() { return fonts::jostMedium (alertTextHeight); }

juce::AlertWindow* QlnLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
    const juce::String& button1, const juce::String& button2, const juce::String& button3,
    juce::MessageBoxIconType iconType, int numButtons, juce::Component* associatedComponent)
{
    auto* window = new juce::AlertWindow (title, message, iconType, associatedComponent);
    window->setLookAndFeel (this); // before the buttons: they are sized in this look's font

    // The framework's buttons: the answers, Return and Escape, and a first letter as a shortcut.
    const auto firstLetter = [] (const juce::String& text)
    { return juce::KeyPress ((int) juce::CharacterFunctions::toLowerCase (text[0]), 0, 0); };

    if (numButtons == 1)
    {
        window->addButton (
            button1, 0, juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::returnKey));
        return window;
    }

    const auto shortcut1 = firstLetter (button1);
    auto shortcut2 = firstLetter (button2);
    if (shortcut1 == shortcut2)
        shortcut2 = juce::KeyPress();

    if (numButtons == 2)
    {
        window->addButton (button1, 1, juce::KeyPress (juce::KeyPress::returnKey), shortcut1);
        window->addButton (button2, 0, juce::KeyPress (juce::KeyPress::escapeKey), shortcut2);
    }
    else if (numButtons == 3)
    {
        window->addButton (button1, 1, shortcut1);
        window->addButton (button2, 2, shortcut2);
        window->addButton (button3, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    }

    return window;
}

juce::Font QlnLookAndFeel::getPopupMenuFont() { return getAlertWindowMessageFont(); }

void QlnLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (withAlpha (palette::outline, menuOutlineAlpha));
    g.drawRect (0, 0, width, height, 1);
}

void QlnLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
    bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
    const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (isSeparator)
    {
        g.setColour (withAlpha (palette::outline, separatorAlpha));
        g.fillRect (x + separatorInset, y + h / 2, juce::jmax (0, w - 2 * separatorInset), 1);
        return;
    }

    juce::Colour colour;

    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle (
            juce::Rectangle<int> (x + highlightInset, y, w - 2 * highlightInset, h).toFloat(), highlightCorner);
        colour = findColour (juce::PopupMenu::highlightedTextColourId);
    }
    else
    {
        colour = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);
        colour = colour.withMultipliedAlpha (isActive ? 1.0f : inactiveTextAlpha);
    }

    g.setColour (colour);

    if (isTicked)
        g.fillEllipse (
            juce::Rectangle<int> (x + tickLeft, y + h / 2 - tickDiameter / 2, tickDiameter, tickDiameter).toFloat());

    if (icon != nullptr)
        icon->drawWithin (g,
            juce::Rectangle<int> (x + iconLeft, y + iconTop, w - iconSideMargins, h - 2 * iconTop).toFloat(),
            juce::RectanglePlacement::centred, 1.0f);

    const juce::Rectangle<int> textBox (x + textLeft, y, juce::jmax (0, w - textLeft - textRightMargin), h);
    g.setFont (getPopupMenuFont());
    g.drawText (text, textBox, juce::Justification::centredLeft, true);

    if (shortcutKeyText.isNotEmpty())
    {
        g.setFont (fonts::jostMedium (shortcutTextHeight));
        g.drawText (shortcutKeyText, textBox, juce::Justification::centredRight, true);
    }

    if (hasSubMenu)
    {
        const auto right = w < narrowestRowForArrow ? x + 2 : x + w;
        const auto middle = static_cast<float> (y) + static_cast<float> (h) / 2.0f;
        juce::Path arrow;
        arrow.addTriangle (static_cast<float> (right - arrowFromRight), middle - arrowHalfHeight,
            static_cast<float> (right - arrowFromRight), middle + arrowHalfHeight,
            static_cast<float> (right - arrowTipFromRight), middle);
        g.fillPath (arrow);
    }
}

void QlnLookAndFeel::drawPopupMenuSectionHeader (
    juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& sectionName)
{
    const juce::Rectangle<int> box (area.getX() + sectionHeaderInset, area.getY(),
        juce::jmax (0, area.getWidth() - 2 * sectionHeaderInset), area.getHeight());
    drawTextLine (g, sectionName.toUpperCase(), box.toFloat(), fonts::jostBold (sectionHeaderHeight),
        juce::Justification::bottomLeft, palette::legendDim, sectionHeaderTracking, true);
}

juce::Rectangle<int> QlnLookAndFeel::getTooltipBounds (
    const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea)
{
    const auto width = juce::jmin (
        static_cast<int> (textWidth (tipText, fonts::jostMedium (tooltipTextHeight), 0.0f)) + tooltipExtraWidth,
        tooltipMaximumWidth);
    const auto layout = layoutTooltip (tipText, static_cast<float> (width - 2 * tooltipPaddingX), juce::Colours::black);
    const auto height = static_cast<int> (layout.getHeight()) + 2 * tooltipPaddingY;

    // Open away from the nearer edges, so the box covers neither the pointer nor what it points at.
    const auto x = screenPos.x > parentArea.getCentreX() ? screenPos.x - width - tooltipLeftOfMouse
                                                         : screenPos.x + tooltipRightOfMouse;
    const auto y = screenPos.y > parentArea.getCentreY() ? screenPos.y - height - tooltipAboveMouse
                                                         : screenPos.y + tooltipBelowMouse;

    return juce::Rectangle<int> (x, y, width, height).constrainedWithin (parentArea);
}

void QlnLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = static_cast<float> (width), h = static_cast<float> (height);

    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, tooltipCorner);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, tooltipCorner, 1.0f);

    const auto textArea = juce::Rectangle<float> (static_cast<float> (tooltipPaddingX),
        static_cast<float> (tooltipPaddingY), w - 2.0f * tooltipPaddingX, h - 2.0f * tooltipPaddingY);
    layoutTooltip (text, textArea.getWidth(), findColour (juce::TooltipWindow::textColourId)).draw (g, textArea);
}
} // namespace qln::ui
