#include "ui/TextLine.h"

#include "ui/TextProbe.h"

namespace qln::ui
{
namespace
{
// Where the ink box sits in the line box, as fractions of the ascent and the descent: capitals start a
// little below the top of the ascent, and most descenders end well before the bottom of the descent.
constexpr float inkTopOfAscent = 0.24f;
constexpr float inkBottomOfDescent = 0.35f;

// A line may overhang its area by this much and still count as fitting: less than a physical pixel at
// any scale the editor runs at, and within the rounding of the layout's own numbers.
constexpr float fitToleranceUnits = 0.25f;

// drawFittedTextLine draws into the area rounded to whole units, which can add up to half a unit.
constexpr float roundingToleranceUnits = 0.5f;

float advanceWidth (const juce::String& text, const juce::Font& font)
{
    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText (font, text, 0.0f, 0.0f);
    return arrangement.getBoundingBox (0, -1, true).getRight();
}

void report (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> inkBox, bool fits)
{
    if (auto* probe = dynamic_cast<TextProbe*> (&g.getInternalContext()))
        probe->textDrawn (text, inkBox, fits);
}
} // namespace

juce::Rectangle<float> textInkBox (
    const juce::Font& font, juce::Rectangle<float> area, float width, int justificationFlags)
{
    const juce::Justification justification (justificationFlags);
    const auto height = font.getHeight();
    const auto ascent = font.getAscent();
    const auto descent = font.getDescent();

    auto x = area.getX();

    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x = area.getX() + (area.getWidth() - width) / 2.0f;
    else if (justification.testFlags (juce::Justification::right))
        x = area.getRight() - width;

    auto top = area.getY();

    if (justification.testFlags (juce::Justification::verticallyCentred))
        top = area.getY() + (area.getHeight() - height) / 2.0f;
    else if (justification.testFlags (juce::Justification::bottom))
        top = area.getBottom() - height;

    return juce::Rectangle<float>::leftTopRightBottom (
        x, top + inkTopOfAscent * ascent, x + width, top + ascent + inkBottomOfDescent * descent);
}

float textWidth (const juce::String& text, const juce::Font& font, float tracking)
{
    return advanceWidth (text, font.withExtraKerningFactor (tracking));
}

void drawTextLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
    int justificationFlags, juce::Colour colour, float tracking, bool probe)
{
    if (text.isEmpty())
        return;

    const auto trackedFont = tracking != 0.0f ? font.withExtraKerningFactor (tracking) : font;

    g.setFont (trackedFont);
    g.setColour (colour);
    g.drawText (text, area, juce::Justification (justificationFlags), false);

    if (! probe)
        return;

    const auto width = advanceWidth (text, trackedFont);
    const auto fits = width <= area.getWidth() + fitToleranceUnits;
    // The tracking after the last character is spacing, not ink.
    const auto inkWidth = juce::jmin (area.getWidth(), width - trackedFont.getHeight() * tracking);
    report (g, text, textInkBox (trackedFont, area, inkWidth, justificationFlags), fits);
}

void drawFittedTextLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
    const juce::Font& font, int justificationFlags, juce::Colour colour, float minimumHorizontalScale)
{
    if (text.isEmpty())
        return;

    const auto wholeArea = juce::Rectangle<int> (juce::roundToInt (area.getX()), juce::roundToInt (area.getY()),
        juce::roundToInt (area.getWidth()), juce::roundToInt (area.getHeight()));
    constexpr int singleLine = 1;

    g.setFont (font);
    g.setColour (colour);
    g.drawFittedText (text, wholeArea, juce::Justification (justificationFlags), singleLine, minimumHorizontalScale);

    const auto width = advanceWidth (text, font);
    const auto fits = area.getWidth() + roundingToleranceUnits >= width * minimumHorizontalScale;
    report (g, text, textInkBox (font, area, juce::jmin (area.getWidth(), width), justificationFlags), fits);
}
} // namespace qln::ui
