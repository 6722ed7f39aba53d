#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qln::ui
{
// The typography of a card's paper: paragraphs measured by a text layout, the heading with its accent
// bar, boxed notices, and the style of text fields on the paper. Sizes are base sizes: paragraphs are
// set in Jost Medium at size x 1.12. Message thread only.

/** A paragraph in Jost Medium of height size x 1.12 in `colour`, line spacing 0.32 x size, word-wrapped
    to `width`, left and top aligned. */
juce::TextLayout layoutCardParagraph (const juce::String& text, float width, float size, juce::Colour colour);

/** The height a paragraph takes at `width` and `size`: 0 for an empty text. */
float cardParagraphHeight (const juce::String& text, float width, float size);

/** Draws a paragraph in ink (alpha `alpha`) from the top of `area`, wrapped to its width, and returns the
    height it took (cardParagraphHeight of the same text, width and size): 0 for an empty text. */
float drawCardParagraph (
    juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float size, float alpha);

/** A heading in Jost Bold at the top of `area` with a short amber bar under it (reported to a TextProbe
    context). Returns 52, the space it takes before the next element. */
float drawCardHeading (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text);

/** A notice: boxed, the text in cream on an ink box with a red bar at its left (a failure); not boxed, a
    paragraph at size 13 in ink at 75 %. An empty text draws nothing. */
void drawCardNotice (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, bool boxed);

/** Styles a text field for the paper: ink text on a light field, DM Mono Medium of `fontHeight` for all its
    text, indents 14 (left) and 0 (top), centred left. */
void styleCardEditor (juce::TextEditor& editor, float fontHeight);
} // namespace qln::ui
