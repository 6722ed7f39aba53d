#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qln::ui
{
/** The editor's look-and-feel: puts the embedded faces into the framework's own widgets (text buttons,
    alert windows, popup menus, tooltips) and draws popup menus and tooltips in the faceplate's style.

    It keeps no state beyond the framework's colour table, which its owner fills; colours are read with
    findColour (an id that was never set reads as opaque black). Everything not overridden here is the
    framework's. Message thread only, like every look-and-feel callback. */
class QlnLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QlnLookAndFeel() = default;

    /** Jost Bold of height min (buttonHeight x 0.55, 15) x 1.12. */
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;

    juce::Font getAlertWindowTitleFont() override;   // Jost Bold 19.04
    juce::Font getAlertWindowMessageFont() override; // Jost Medium 16.8
    juce::Font getAlertWindowFont() override;        // Jost Medium 15.68

    /** The framework's alert window with its buttons, drawn in this look: an alert window is a window of
        its own, so it would otherwise take the default look-and-feel (and its buttons would be sized in
        that look's font before this one is set). */
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
        const juce::String& button1, const juce::String& button2, const juce::String& button3,
        juce::MessageBoxIconType iconType, int numButtons, juce::Component* associatedComponent) override;

    /** The alert message font: menus and alert texts read alike. */
    juce::Font getPopupMenuFont() override;

    /** The popup background colour with a half-transparent outline one unit wide. */
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;

    /** One menu row: a thin separator line, or a rounded highlight (active rows only), a tick dot, the
        icon, the text with ellipsis from x + 26, the shortcut right-aligned and a sub-menu arrow. An
        inactive row draws its text at 40 % of the text colour's alpha. */
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
        bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
        const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour) override;

    /** The section name in capitals, bottom-left, in the dim legend colour (reported to a TextProbe context). */
    void drawPopupMenuSectionHeader (
        juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& sectionName) override;

    /** The tooltip's box: its text's width plus 22 (at most 360, wider texts wrap), beside the mouse on the
        side towards the parent area's centre, and moved inside the parent area. */
    juce::Rectangle<int> getTooltipBounds (
        const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea) override;

    /** A rounded box in the tooltip colours with the text wrapped inside it. */
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QlnLookAndFeel)
};
} // namespace qln::ui
