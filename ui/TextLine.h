#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qln::ui
{
/** The part of a text line's box that capitals and most lower-case ink occupy: `width` wide, placed in
    `area` by the horizontal flags of `justificationFlags` (juce::Justification), from 0.24 of the ascent
    below the line top down to 0.35 of the descent below the baseline; the line box (the font's height)
    is placed by the vertical flags. */
juce::Rectangle<float> textInkBox (
    const juce::Font& font, juce::Rectangle<float> area, float width, int justificationFlags);

/** Advance width of `text` on one line in `font` with the extra kerning factor `tracking` (a fraction of
    the font height added after every character, the last one included). */
float textWidth (const juce::String& text, const juce::Font& font, float tracking);

/** Draws one line of text in `area` (too long a text is cut off, never shortened with an ellipsis) and,
    when `probe` is set and the context is a TextProbe, reports its ink box and whether it fits: its
    advance may exceed the area's width by at most 0.25. An empty text draws and reports nothing.
    `tracking` 0 leaves the font's own kerning factor alone. Message thread. */
void drawTextLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
    int justificationFlags, juce::Colour colour, float tracking = 0.0f, bool probe = true);

/** Draws one line with the framework's fitted text into `area` rounded to whole units, squeezed
    horizontally down to `minimumHorizontalScale` when it is too wide, and always reports to a TextProbe
    context: it fits when its squeezed advance is within the area's width plus the 0.5 that rounding can
    add. An empty text draws and reports nothing. Message thread. */
void drawFittedTextLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
    const juce::Font& font, int justificationFlags, juce::Colour colour, float minimumHorizontalScale);
} // namespace qln::ui
