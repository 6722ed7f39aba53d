#include "ui/CardText.h"

#include "ui/Fonts.h"
#include "ui/PaintingNotation.h"
#include "ui/Palette.h"
#include "ui/TextLine.h"

namespace qln::ui
{
using namespace notation;

namespace
{
constexpr float typeScale = 1.12f;
constexpr float lineSpacingShare = 0.32f; // of the size: paragraphs breathe on the paper
constexpr float unlimitedHeight = 10000000.0f;

constexpr float headingHeight = 26.88f; // 24 x 1.12
constexpr float headingLineHeight = 32.0f;
constexpr float headingBarTop = 37.0f, headingBarWidth = 36.0f, headingBarHeight = 3.0f;
constexpr float headingSpace = 52.0f;

constexpr float noticeSize = 13.0f, noticeAlpha = 0.75f;
constexpr float noticeTextLeft = 18.0f, noticeSideMargins = 30.0f; // 18 left, 12 right
constexpr float noticeTextTop = 9.0f, noticeVerticalMargins = 18.0f;
constexpr float noticeBarWidth = 4.0f, noticeCorner = 3.0f;

constexpr int editorLeftIndent = 14;
constexpr float editorBackgroundAlpha = 0.85f, editorHighlightAlpha = 0.35f, editorOutlineAlpha = 0.55f;
} // namespace

juce::TextLayout layoutCardParagraph (const juce::String& text, float width, float size, juce::Colour colour)
{
    juce::AttributedString paragraph;
    paragraph.setText (text);
    paragraph.setFont (fonts::jostMedium (size * typeScale));
    paragraph.setColour (colour);
    paragraph.setLineSpacing (lineSpacingShare * size);
    paragraph.setWordWrap (juce::AttributedString::byWord);
    paragraph.setJustification (juce::Justification::topLeft);

    juce::TextLayout layout;
    layout.createLayout (paragraph, width, unlimitedHeight);
    return layout;
}

float cardParagraphHeight (const juce::String& text, float width, float size)
{
    if (text.isEmpty())
        return 0.0f;

    return layoutCardParagraph (text, width, size, palette::ink).getHeight();
}

float drawCardParagraph (
    juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float size, float alpha)
{
    if (text.isEmpty())
        return 0.0f;

    const auto layout = layoutCardParagraph (text, area.getWidth(), size, withAlpha (palette::ink, alpha));
    const auto height = layout.getHeight();
    layout.draw (g, area.withHeight (height));
    return height;
}

float drawCardHeading (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text)
{
    drawTextLine (g, text, area.withHeight (headingLineHeight), fonts::jostBold (headingHeight),
        juce::Justification::centredLeft, palette::ink, 0.0f, true);
    g.setColour (palette::accent);
    g.fillRect (juce::Rectangle<float> (area.getX(), area.getY() + headingBarTop, headingBarWidth, headingBarHeight));
    return headingSpace;
}

void drawCardNotice (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, bool boxed)
{
    if (text.isEmpty())
        return;

    if (! boxed)
    {
        drawCardParagraph (g, text, area, noticeSize, noticeAlpha);
        return;
    }

    const auto textWidthUnits = juce::jmax (0.0f, area.getWidth() - noticeSideMargins);
    const auto boxHeight =
        layoutCardParagraph (text, textWidthUnits, noticeSize, palette::ink).getHeight() + noticeVerticalMargins;
    const auto box = area.withHeight (boxHeight);

    g.setColour (palette::ink);
    g.fillRoundedRectangle (box, noticeCorner);
    g.setColour (palette::alert);
    g.fillRect (box.withWidth (noticeBarWidth));

    layoutCardParagraph (text, textWidthUnits, noticeSize, palette::legend)
        .draw (g, { area.getX() + noticeTextLeft, area.getY() + noticeTextTop, textWidthUnits,
                      juce::jmax (0.0f, boxHeight - noticeTextTop) });
}

void styleCardEditor (juce::TextEditor& editor, float fontHeight)
{
    editor.setColour (juce::TextEditor::backgroundColourId, withAlpha (white, editorBackgroundAlpha));
    editor.setColour (juce::TextEditor::textColourId, palette::ink);
    editor.setColour (juce::TextEditor::highlightColourId, withAlpha (palette::accent, editorHighlightAlpha));
    editor.setColour (juce::TextEditor::highlightedTextColourId, palette::ink);
    editor.setColour (juce::CaretComponent::caretColourId, palette::ink);
    editor.setColour (juce::TextEditor::outlineColourId, withAlpha (palette::ink, editorOutlineAlpha));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xffc27a12));
    editor.setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);

    editor.applyFontToAllText (fonts::dmMonoMedium (fontHeight));

    // The framework relays out and repaints only when these change.
    editor.setIndents (editorLeftIndent, 0);
    editor.setJustification (juce::Justification::centredLeft);
}
} // namespace qln::ui
