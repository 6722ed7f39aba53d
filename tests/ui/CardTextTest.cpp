/*
 * Checks the card text helpers by rendering through the test harness and reading back pixels, ink
 * bounds or recorded text boxes. Paragraphs must take exactly the height cardParagraphHeight
 * predicts, and their ink must stay inside it. Empty text must take no space and draw nothing. A
 * heading must take a fixed 52 units and draw an accent bar. A boxed notice must size its box from
 * the paragraph height of its inset text. styleCardEditor is checked for the colours, font and
 * indents it sets on a text editor.
 */
#include "ui/CardText.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

namespace qln::ui
{
namespace
{
const juce::String shortText ("Nothing changes until you install it.");
// Long enough to wrap at the narrower widths below, so the 240-wide case needs more lines than the
// 560-wide one.
const juce::String longText (
    "The installer is downloaded and checked. Save your project, close your DAW and the standalone "
    "app, then press INSTALL. The setup updates norvo Quillon and keeps your presets and projects.");
} // namespace

// What drawCardParagraph takes is what cardParagraphHeight promised, and its ink stays inside it.
TEST (CardText, DrawnParagraphIsAsHighAsMeasured)
{
    struct Case
    {
        juce::String text;
        float width, size;
    };
    // Widths, sizes and a hard newline vary separately, so a mismatch between measuring and
    // drawing shows up in whichever path differs.
    const Case cases[] = { { shortText, 560.0f, 13.0f }, { longText, 560.0f, 13.0f }, { longText, 240.0f, 13.0f },
        { longText, 400.0f, 11.0f }, { "Line one\nLine two", 400.0f, 15.0f } };

    for (const auto& c : cases)
    {
        const auto measured = cardParagraphHeight (c.text, c.width, c.size);
        float drawn = -1.0f;
        const auto image = test::renderPainting (600, 400, 1.0f,
            [&] (juce::Graphics& g) {
                // The origin (10, 20) is what the ink checks subtract. The 300-unit height is only
                // room: the returned height must still equal the measured one.
                drawn = drawCardParagraph (g, c.text, { 10.0f, 20.0f, c.width, 300.0f }, c.size, 1.0f);
            }).image;

        EXPECT_FLOAT_EQ (drawn, measured) << c.text << " at " << c.width;
        const auto ink = test::inkBounds (image);
        EXPECT_GE (ink.getY(), 20) << c.text;
        // One unit of slack lets anti-aliased edges spill into the next pixel row; a measured 34
        // allows ink down to row 55.
        EXPECT_LE (static_cast<float> (ink.getBottom()), 20.0f + measured + 1.0f) << c.text;
        EXPECT_LE (static_cast<float> (ink.getRight()), 10.0f + c.width + 1.0f) << c.text;
    }

    // Narrower means more lines; a larger size means taller lines.
    EXPECT_GT (cardParagraphHeight (longText, 240.0f, 13.0f), cardParagraphHeight (longText, 560.0f, 13.0f));
    EXPECT_GT (cardParagraphHeight (shortText, 560.0f, 15.0f), cardParagraphHeight (shortText, 560.0f, 13.0f));
}

TEST (CardText, EmptyTextsTakeNoSpaceAndDrawNothing)
{
    EXPECT_EQ (cardParagraphHeight ({}, 400.0f, 13.0f), 0.0f);

    float drawn = -1.0f;
    const auto image = test::renderPainting (400, 200, 1.0f,
        [&] (juce::Graphics& g)
        {
            drawn = drawCardParagraph (g, {}, { 0.0f, 0.0f, 400.0f, 100.0f }, 13.0f, 1.0f);
            // With empty text, neither the boxed nor the plain notice may paint anything, not even
            // the box, or isBlank fails.
            drawCardNotice (g, { 0.0f, 100.0f, 400.0f, 100.0f }, {}, true);
            drawCardNotice (g, { 0.0f, 100.0f, 400.0f, 100.0f }, {}, false);
        }).image;

    EXPECT_EQ (drawn, 0.0f);
    EXPECT_TRUE (test::isBlank (image));
}

// A heading: its line in the top 32 units, an amber bar 37 below its top, 52 units taken.
TEST (CardText, HeadingTakesFiftyTwoUnits)
{
    float taken = 0.0f;
    const auto rendering = test::renderPainting (400, 100, 1.0f,
        [&] (juce::Graphics& g) {
            // The area is only 40 high, yet 52 is expected back: the height taken does not come
            // from the area.
            taken = drawCardHeading (g, { 20.0f, 10.0f, 360.0f, 40.0f }, "Update available");
        });

    EXPECT_EQ (taken, 52.0f);
    ASSERT_EQ (rendering.texts.size(), 1u);
    EXPECT_EQ (rendering.texts[0].text, "Update available");
    EXPECT_TRUE (juce::Rectangle<float> (20.0f, 10.0f, 360.0f, 32.0f).contains (rendering.texts[0].box));
    // The bar starts at the area's left edge, x 20, and spans 36 units to x 56, so pixel 55 is
    // amber and 57 is empty.
    EXPECT_EQ (rendering.image.getPixelAt (21, 48), palette::accent);
    EXPECT_EQ (rendering.image.getPixelAt (55, 48), palette::accent);
    EXPECT_EQ (rendering.image.getPixelAt (57, 48).getAlpha(), 0) << "the bar is 36 wide";
}

// A boxed notice: an ink box as high as the text plus 18, a red bar down its left side.
TEST (CardText, BoxedNoticeFitsItsText)
{
    const juce::Rectangle<float> area { 10.0f, 10.0f, 400.0f, 200.0f };
    // The text wraps 30 units narrower than the area; with a 400 area that is 370 wide, and the
    // box is 18 taller than that paragraph.
    const auto boxHeight = cardParagraphHeight (longText, area.getWidth() - 30.0f, 13.0f) + 18.0f;
    const auto image = test::renderPainting (420, 300, 1.0f,
        [&] (juce::Graphics& g) {
            drawCardNotice (g, area, longText, true);
        }).image;

    const auto ink = test::inkBounds (image);
    EXPECT_EQ (ink.getY(), 10);
    EXPECT_NEAR (static_cast<float> (ink.getBottom()), area.getY() + boxHeight, 1.0f);
    // x 11 falls on the red left bar, and x 15 lies past it on the ink box.
    EXPECT_EQ (image.getPixelAt (11, 30), palette::alert);
    EXPECT_EQ (image.getPixelAt (15, 30), palette::ink);

    // Not boxed it is a paragraph at size 13 in ink at 75 %.
    const auto plain = test::renderPainting (420, 300, 1.0f,
        [&] (juce::Graphics& g) {
            drawCardNotice (g, area, longText, false);
        }).image;
    const auto paragraph = test::renderPainting (420, 300, 1.0f,
        [&] (juce::Graphics& g) {
            drawCardParagraph (g, longText, area, 13.0f, 0.75f);
        }).image;
    // Every third pixel in both directions keeps the loop short. ASSERT stops at the first
    // mismatch instead of reporting thousands.
    for (int y = 0; y < plain.getHeight(); y += 3)
        for (int x = 0; x < plain.getWidth(); x += 3)
            ASSERT_EQ (plain.getPixelAt (x, y), paragraph.getPixelAt (x, y)) << x << ", " << y;
}

TEST (CardText, StyleCardEditorDressesAFieldForThePaper)
{
    juce::TextEditor editor;
    editor.setText ("C:\\Program Files\\norvo");
    // Called after setText, so the checks cover a field that already holds text.
    styleCardEditor (editor, 13.0f);

    EXPECT_EQ (editor.findColour (juce::TextEditor::textColourId), palette::ink);
    EXPECT_EQ (editor.findColour (juce::TextEditor::backgroundColourId), juce::Colours::white.withAlpha (0.85f));
    EXPECT_EQ (editor.findColour (juce::TextEditor::focusedOutlineColourId), juce::Colour (0xffc27a12));
    EXPECT_EQ (editor.findColour (juce::CaretComponent::caretColourId), palette::ink);
    // The typeface pointer is compared, not the name, so this only passes if the editor uses the
    // cached DM Mono Medium face itself.
    EXPECT_EQ (editor.getFont().getTypefacePtr(), fonts::dmMonoMedium (13.0f).getTypefacePtr());
    EXPECT_FLOAT_EQ (editor.getFont().getHeight(), 13.0f);
    EXPECT_EQ (editor.getLeftIndent(), 14);
    EXPECT_EQ (editor.getTopIndent(), 0);
    EXPECT_EQ (editor.getJustificationType(), juce::Justification (juce::Justification::centredLeft));
}
} // namespace qln::ui
