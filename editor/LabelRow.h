#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace qln::ui
{
/** One piece of a LabelRow: a text, or an arrow glyph (which has no text). */
struct LabelRun
{
    juce::String text;
    juce::Font font;
    juce::Colour colour;
    float tracking = 0.0f; // extra letter spacing, a fraction of the font height
    bool arrow = false;
    float gapAfter = 0.0f; // units to the next run
};

/** Texts and arrows laid out left to right on one line, measured before they are drawn so that a row
    can be right-aligned or centred, or left out when it does not fit. Message thread. */
class LabelRow
{
public:
    void addText (const juce::String& text, const juce::Font& font, juce::Colour colour, float tracking, float gap);
    void addArrow (juce::Colour colour, float gap);

    /** The runs' advances and gaps, without the last run's gap. A text's advance leaves out the letter
        spacing after its last letter; an arrow advances 11. */
    float width() const;

    /** Draws the runs from `startX`, each vertically centred in `area`; texts go through drawTextLine,
        so a probing context learns them. A text ending in "▼" (U+25BC) shows the triangle as a drawn
        glyph: the faces carry none, and the probe learns the text without it. */
    void draw (juce::Graphics& g, float startX, juce::Rectangle<float> area) const;

private:
    std::vector<LabelRun> runs;
};
} // namespace qln::ui
