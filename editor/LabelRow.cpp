/*
 * Lays out a row of text and arrow runs. width() adds up each run's advance and the gaps between
 * runs, and draw() walks the runs with those same advances, so a caller can place the row by its
 * measured width before drawing it.
 */
#include "editor/LabelRow.h"

#include "editor/ScopePainting.h"
#include "ui/TextLine.h"

namespace qln::ui
{
namespace
{
constexpr float arrowAdvance = 11.0f, arrowCellWidth = 12.0f;
constexpr float textCellSlack = 1.0f; // a text's cell is one unit wider than its advance: no clipped last letter
constexpr juce::juce_wchar downTriangle = 0x25bc;

float advance (const LabelRun& run)
{
    if (run.arrow)
        return arrowAdvance;
    // Leaves out the tracking after the last letter: with tracking 0.15 and a 10-unit font, the
    // advance is 1.5 units less than the text's measured width.
    return textWidth (run.text, run.font, run.tracking) - run.tracking * run.font.getHeight();
}
} // namespace

void LabelRow::addText (
    const juce::String& text, const juce::Font& font, juce::Colour colour, float tracking, float gap)
{
    runs.push_back ({ text, font, colour, tracking, false, gap });
}

void LabelRow::addArrow (juce::Colour colour, float gap) { runs.push_back ({ {}, {}, colour, 0.0f, true, gap }); }

float LabelRow::width() const
{
    float total = 0.0f;
    for (std::size_t i = 0; i < runs.size(); ++i)
        total += advance (runs[i]) + (i + 1 < runs.size() ? runs[i].gapAfter : 0.0f);
    return total;
}

void LabelRow::draw (juce::Graphics& g, float startX, juce::Rectangle<float> area) const
{
    constexpr int centredLeft = juce::Justification::centredLeft;
    auto x = startX;

    for (const auto& run : runs)
    {
        if (run.arrow)
        {
            drawArrowGlyph (g, { x, area.getY(), arrowCellWidth, area.getHeight() }, run.colour);
        }
        else if (run.text.getLastCharacter() == downTriangle)
        {
            // The triangle takes the place its character has in the text's measure, after the rest.
            const auto shown = run.text.dropLastCharacters (1).trimEnd();
            // Keeps any space before the triangle. The triangle then starts where the whole text's
            // measure puts its last character and ends at the run's advance.
            const auto before = run.text.dropLastCharacters (1);
            const auto shownWidth = textWidth (shown, run.font, run.tracking);
            drawTextLine (g, shown, { x, area.getY(), shownWidth + textCellSlack, area.getHeight() }, run.font,
                centredLeft, run.colour, run.tracking, true);
            drawDownTriangleGlyph (
                g, x + textWidth (before, run.font, run.tracking), x + advance (run), area, run.font, run.colour);
        }
        else
        {
            drawTextLine (g, run.text,
                { x, area.getY(), textWidth (run.text, run.font, run.tracking) + textCellSlack, area.getHeight() },
                run.font, centredLeft, run.colour, run.tracking, true);
        }

        // Steps by the same advance and gap that width() adds, so the drawn row spans the measured
        // width.
        x += advance (run) + run.gapAfter;
    }
}
} // namespace qln::ui
