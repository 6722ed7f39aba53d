#include "editor/LabelRow.h"
#include "ui/Fonts.h"
#include "ui/TextLine.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

namespace qln::ui
{
namespace
{
juce::Font bold() { return fonts::jostBold (9.52f); }
juce::Font mono() { return fonts::dmMonoRegular (9.0f); }

const juce::String triangle = juce::String::charToString ((juce::juce_wchar) 0x25bc);
const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);
const juce::Rectangle<float> rowArea { 0.0f, 0.0f, 200.0f, 12.0f };
} // namespace

// The spacing after a tracked text's last letter and the gap after the last run are not part of the row.
TEST (LabelRow, WidthLeavesOutTrailingSpacingAndTheLastGap)
{
    LabelRow row;
    row.addText ("FLOOR", bold(), juce::Colours::white, 0.08f, 4.0f);
    const auto floorAdvance = textWidth ("FLOOR", bold(), 0.08f) - 0.08f * bold().getHeight();
    EXPECT_FLOAT_EQ (row.width(), floorAdvance);

    row.addArrow (juce::Colours::white, 5.0f);
    EXPECT_FLOAT_EQ (row.width(), floorAdvance + 4.0f + 11.0f);

    row.addText ("12 %", mono(), juce::Colours::white, 0.0f, 18.0f);
    EXPECT_FLOAT_EQ (row.width(), floorAdvance + 4.0f + 11.0f + 5.0f + textWidth ("12 %", mono(), 0.0f));
    EXPECT_FLOAT_EQ (LabelRow().width(), 0.0f);
}

// Each text starts where the runs before it and their gaps end; an arrow takes its place between them.
TEST (LabelRow, DrawsRunsWhereItsWidthSaysTheyAre)
{
    LabelRow row;
    row.addText ("IN", bold(), juce::Colours::white, 0.1f, 5.0f);
    row.addArrow (juce::Colours::white, 5.0f);
    row.addText ("OUT", bold(), juce::Colours::white, 0.1f, 0.0f);

    const auto rendering =
        test::renderPainting (200, 12, 2.0f, [&] (juce::Graphics& g) { row.draw (g, 20.0f, rowArea); });
    ASSERT_EQ (rendering.texts.size(), 2u);
    EXPECT_EQ (rendering.texts[0].text, "IN");
    EXPECT_EQ (rendering.texts[1].text, "OUT");
    EXPECT_FLOAT_EQ (rendering.texts[0].box.getX(), 20.0f);
    const auto inAdvance = textWidth ("IN", bold(), 0.1f) - 0.1f * bold().getHeight();
    EXPECT_FLOAT_EQ (rendering.texts[1].box.getX(), 20.0f + inAdvance + 5.0f + 11.0f + 5.0f);
    EXPECT_NEAR (rendering.texts[1].box.getRight(), 20.0f + row.width(), 0.01f) << "the row ends where width() says";
    for (const auto& text : rendering.texts)
        EXPECT_TRUE (text.fits) << text.text;

    // The arrow's ink lies between the two texts.
    const auto arrowLeft = 20.0f + inAdvance + 5.0f;
    const auto& image = rendering.image;
    EXPECT_GT (image.getPixelAt (juce::roundToInt (2.0f * (arrowLeft + 5.0f)), 12).getAlpha(), 0);
}

// No embedded face carries "▼": the row draws it as a triangle in the place the text's measure gives
// it, and the probe learns the number without it.
TEST (LabelRow, DrawsTheDownTriangleAsAGlyphOfItsOwn)
{
    const auto value = minus + "62.0 " + triangle;
    LabelRow row;
    row.addText (value, mono(), juce::Colours::white, 0.0f, 5.0f);
    EXPECT_FLOAT_EQ (row.width(), textWidth (value, mono(), 0.0f)) << "measured as the whole text";

    const auto rendering =
        test::renderPainting (200, 12, 4.0f, [&] (juce::Graphics& g) { row.draw (g, 10.0f, rowArea); });
    ASSERT_EQ (rendering.texts.size(), 1u);
    EXPECT_EQ (rendering.texts[0].text, minus + "62.0");

    // The triangle fills the last cell of the measure, wider at its top than at its bottom.
    const auto cellLeft = 10.0f + textWidth (minus + "62.0 ", mono(), 0.0f);
    const auto cellRight = 10.0f + row.width();
    juce::Image cell =
        rendering.image.getClippedImage (juce::Rectangle<float> (cellLeft, 0.0f, cellRight - cellLeft, 12.0f)
                                             .transformedBy (juce::AffineTransform::scale (4.0f))
                                             .getSmallestIntegerContainer());
    const auto ink = test::inkBounds (cell, 127);
    ASSERT_FALSE (ink.isEmpty()) << "a triangle is drawn";
    const auto inkWidthAt = [&] (int y)
    {
        int count = 0;
        for (int x = 0; x < cell.getWidth(); ++x)
            count += cell.getPixelAt (x, y).getAlpha() > 127 ? 1 : 0;
        return count;
    };
    EXPECT_GT (inkWidthAt (ink.getY() + 1), 2 * inkWidthAt (ink.getBottom() - 2)) << "it points down";
    EXPECT_NEAR (ink.getBottom() / 4.0f, rendering.texts[0].box.getBottom(), 1.5f) << "it stands on the digits' line";
}
} // namespace qln::ui
