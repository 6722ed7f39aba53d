/*
 * Tests the look-and-feel's fonts, tooltip placement and painting, and popup-menu rows and
 * headers. A fixture fills the look-and-feel's colour table with known colours, so the tests can
 * check rendered pixels against exact values or fixed alphas. Menu rows are drawn one at a time by
 * `paintItem` into a transparent 240 x 30 image, and `strongestInk` finds the most opaque pixel of
 * the text, whose colour and alpha show the text colour without a background mixed in. Laid-out
 * text is read back from the renderings as `texts` with its box and whether it fits, and the last
 * test writes snapshots to be looked at.
 */
#include "ui/QlnLookAndFeel.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/TextLine.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

namespace qln::ui
{
namespace
{
using test::renderPainting;

// Distinct opaque colours, so each pixel comparison shows which role's colour was used.
const juce::Colour menuBackground { 0xff202124 };
const juce::Colour menuText { 0xffe9e5da };
const juce::Colour highlightBackground { 0xffffa21f };
const juce::Colour highlightText { 0xff16140f };
// Passed as an item's own colour; differs from `menuText` so the cases can tell them apart.
const juce::Colour ownItemColour { 0xff8fb4cc };

/** The look-and-feel with a colour table like the editor's. */
struct Fixture
{
    // Sets only the colour IDs the menu and tooltip painting below reads from.
    Fixture()
    {
        lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, menuBackground);
        lookAndFeel.setColour (juce::PopupMenu::textColourId, menuText);
        lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, highlightBackground);
        lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, highlightText);
        lookAndFeel.setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xff1b1c1f));
        lookAndFeel.setColour (juce::TooltipWindow::textColourId, menuText);
        lookAndFeel.setColour (juce::TooltipWindow::outlineColourId, juce::Colour (0xff7d8187));
    }

    QlnLookAndFeel lookAndFeel;
};

/** The most opaque pixel in `area` of the image: where a text's ink is solid. */
juce::Colour strongestInk (const juce::Image& image, juce::Rectangle<int> area)
{
    // Starts at alpha 0, so an empty or blank area returns transparent black; the strict `>` keeps
    // the first pixel found among equally opaque ones.
    juce::Colour strongest = juce::Colours::transparentBlack;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto c = image.getPixelAt (x, y); c.getAlpha() > strongest.getAlpha())
                strongest = c;
    return strongest;
}

constexpr int rowWidth = 240, rowHeight = 30;
const juce::Rectangle<int> rowArea { 0, 0, rowWidth, rowHeight };
// x 26..145 of a 240-wide row.
const juce::Rectangle<int> textRegion { 26, 0, 120, rowHeight }; // where a short item's text lies

// Paints one row labelled "Vocal Bright" with no shortcut text and no icon, at scale 1, and
// returns only its image.
juce::Image paintItem (QlnLookAndFeel& lookAndFeel, bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
    bool hasSubMenu, const juce::Colour* ownColour = nullptr)
{
    return renderPainting (rowWidth, rowHeight, 1.0f,
        [&] (juce::Graphics& g)
        {
            lookAndFeel.drawPopupMenuItem (g, rowArea, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu,
                "Vocal Bright", {}, nullptr, ownColour);
        })
        .image;
}
} // namespace

// The framework's widgets get the embedded faces at the sizes of the faceplate's type scale.
TEST (QlnLookAndFeel, PutsTheEmbeddedFacesIntoTheFrameworksWidgets)
{
    Fixture f;
    juce::TextButton button ("OK");
    struct Case
    {
        const char* what;
        juce::Font actual;
        juce::Font expected;
    };
    // The button cases fit 0.55 of the button height, capped at 15, then times 1.12: 20 gives 11 x
    // 1.12 = 12.32, while 40 would give 22 but is held to 15 x 1.12 = 16.8.
    const Case cases[] = {
        { "short button", f.lookAndFeel.getTextButtonFont (button, 20), fonts::jostBold (20.0f * 0.55f * 1.12f) },
        { "tall button", f.lookAndFeel.getTextButtonFont (button, 40), fonts::jostBold (15.0f * 1.12f) },
        { "alert title", f.lookAndFeel.getAlertWindowTitleFont(), fonts::jostBold (17.0f * 1.12f) },
        { "alert message", f.lookAndFeel.getAlertWindowMessageFont(), fonts::jostMedium (15.0f * 1.12f) },
        { "alert", f.lookAndFeel.getAlertWindowFont(), fonts::jostMedium (14.0f * 1.12f) },
        { "popup menu", f.lookAndFeel.getPopupMenuFont(), f.lookAndFeel.getAlertWindowMessageFont() },
    };

    for (const auto& c : cases)
    {
        // Comparing typeface pointers checks that the very same embedded face is used, not just
        // one with the same name.
        EXPECT_EQ (c.actual.getTypefacePtr(), c.expected.getTypefacePtr()) << c.what;
        EXPECT_NEAR (c.actual.getHeight(), c.expected.getHeight(), 1e-4) << c.what;
    }
}

// Tooltip boxes: a short text is its width plus 22; a long one stops at 360 and wraps; the box opens away
// from the nearer edges of the parent and never leaves it.
TEST (QlnLookAndFeel, TooltipBoundsFollowTheTextAndStayInsideTheParent)
{
    Fixture f;
    // 15.68 is 14 x 1.12, the height expected of the alert font above.
    const auto font = fonts::jostMedium (15.68f);
    const juce::String shortText ("Mix");
    const auto longText = juce::String::repeatedString ("level ", 84).trimEnd(); // about 500 characters
    const juce::Rectangle<int> parent (0, 0, 1160, 960);
    // Truncated to whole units, as box sizes are integers.
    const auto lineHeight = static_cast<int> (font.getHeight());

    const auto shortBox = f.lookAndFeel.getTooltipBounds (shortText, { 100, 100 }, parent);
    // The text width is truncated before the 22 is added.
    EXPECT_EQ (shortBox.getWidth(), static_cast<int> (textWidth (shortText, font, 0.0f)) + 22);
    EXPECT_GE (shortBox.getHeight(), lineHeight + 12);
    // 12 is the vertical padding; staying below two lines' height means the short text did not
    // wrap.
    EXPECT_LT (shortBox.getHeight(), 2 * lineHeight + 12) << "one line";

    const auto longBox = f.lookAndFeel.getTooltipBounds (longText, { 100, 100 }, parent);
    // The long text would run far past 360, so the width is held there and the height grows
    // instead.
    EXPECT_EQ (longBox.getWidth(), 360);
    EXPECT_GE (longBox.getHeight(), 5 * lineHeight + 12) << "wrapped onto many lines";

    struct Case
    {
        const char* where;
        juce::Point<int> mouse;
        juce::Point<int> expectedTopLeft;
    };
    // Every placement case uses the short text, so one width and height serve all of them.
    const auto w = shortBox.getWidth(), h = shortBox.getHeight();
    // The default is 24 right of and 6 below the mouse; near an edge the box flips to 12 left of
    // or 6 above it, e.g. at x 1100 opening right would need 1124 + w to fit within 1160.
    const Case cases[] = {
        { "upper left: right of and below the mouse", { 100, 100 }, { 100 + 24, 100 + 6 } },
        { "near the right edge: left of the mouse", { 1100, 100 }, { 1100 - w - 12, 100 + 6 } },
        { "near the bottom: above the mouse", { 100, 900 }, { 100 + 24, 900 - h - 6 } },
        { "lower right corner: left of and above", { 1150, 950 }, { 1150 - w - 12, 950 - h - 6 } },
    };

    for (const auto& c : cases)
    {
        const auto box = f.lookAndFeel.getTooltipBounds (shortText, c.mouse, parent);
        EXPECT_EQ (box.getPosition(), c.expectedTopLeft) << c.where;
        EXPECT_TRUE (parent.contains (box)) << c.where;
    }

    // A mouse near the left edge of the window's right half would put the box past the left edge.
    const auto pushedIn = f.lookAndFeel.getTooltipBounds (longText, { 700, 10 }, { 600, 0, 200, 500 });
    // The parent spans x 600..799; opening left would start at 700 - 360 - 12 = 328, so the box is
    // pushed back to 600.
    EXPECT_EQ (pushedIn.getX(), 600);
    // The 360-wide long-text box is cut down to the parent's 200.
    EXPECT_EQ (pushedIn.getWidth(), 200) << "never wider than the parent";
    EXPECT_TRUE (juce::Rectangle<int> (600, 0, 200, 500).contains (pushedIn));
}

// Row colours: the highlight only on active rows, the highlighted text colour there, the item's own
// colour or the menu's text colour elsewhere, at 40 % for inactive rows.
TEST (QlnLookAndFeel, PopupItemColoursForActiveInactiveAndHighlightedRows)
{
    Fixture f;
    // 0.4 x 255 = 102.
    const auto inactiveAlpha = juce::roundToInt (0.4f * 255.0f);
    // x 10 lies left of the text region, which starts at 26.
    const juce::Point<int> highlightPixel { 10, 3 }; // inside the highlight, clear of the text

    struct Case
    {
        const char* what;
        bool active, highlighted;
        const juce::Colour* own;
        juce::Colour expectedText;
        int expectedTextAlpha;
        bool filled;
    };
    // An inactive row gets no highlight even when marked highlighted, and keeps the plain text
    // colour at 40 %.
    const Case cases[] = {
        { "active", true, false, nullptr, menuText, 255, false },
        { "inactive", false, false, nullptr, menuText, inactiveAlpha, false },
        { "highlighted", true, true, nullptr, highlightText, 255, true },
        { "highlighted but inactive", false, true, nullptr, menuText, inactiveAlpha, false },
        { "own colour", true, false, &ownItemColour, ownItemColour, 255, false },
        { "own colour, inactive", false, false, &ownItemColour, ownItemColour, inactiveAlpha, false },
    };

    for (const auto& c : cases)
    {
        const auto image = paintItem (f.lookAndFeel, false, c.active, c.highlighted, false, false, c.own);
        const auto background = image.getPixelAt (highlightPixel.x, highlightPixel.y);

        if (c.filled)
        {
            // Exact equality means the fill is opaque there and in the highlight colour.
            EXPECT_EQ (background, highlightBackground) << c.what;
        }
        else
        {
            EXPECT_EQ (background.getAlpha(), 0) << c.what << ": no highlight fill";
        }

        if (c.filled)
        {
            // Over the highlight the solid strokes of the text are the text colour; edges blend into it.
            bool found = false;
            // One exact match is enough; the loops stop at the first one.
            for (int y = 0; y < rowHeight && ! found; ++y)
                for (int x = textRegion.getX(); x < textRegion.getRight() && ! found; ++x)
                    found = image.getPixelAt (x, y) == c.expectedText;
            EXPECT_TRUE (found) << c.what << ": text in the highlighted text colour";
        }
        else
        {
            // Over nothing, the most opaque text pixel shows the text colour and its alpha plainly.
            const auto ink = strongestInk (image, textRegion);
            // A tolerance of 2 allows for rounding in the text's coverage.
            EXPECT_NEAR (ink.getAlpha(), c.expectedTextAlpha, 2) << c.what;
            // Unpremultiplying a partly transparent pixel costs a little precision.
            EXPECT_NEAR (ink.getRed(), c.expectedText.getRed(), 3) << c.what;
            EXPECT_NEAR (ink.getGreen(), c.expectedText.getGreen(), 3) << c.what;
            EXPECT_NEAR (ink.getBlue(), c.expectedText.getBlue(), 3) << c.what;
        }
    }
}

TEST (QlnLookAndFeel, SeparatorTickAndSubMenuArrow)
{
    Fixture f;
    const auto separator = paintItem (f.lookAndFeel, true, true, false, false, false);
    const auto lineY = rowHeight / 2;
    // 0.3 x 255 = 76.5, which rounds to 77.
    EXPECT_EQ (separator.getPixelAt (8, lineY).getAlpha(), juce::roundToInt (0.3f * 255.0f));
    // x 231 is the last column inside the 8-unit inset on the right; 232 is the first outside.
    EXPECT_EQ (separator.getPixelAt (rowWidth - 9, lineY).getAlpha(), juce::roundToInt (0.3f * 255.0f));
    EXPECT_EQ (separator.getPixelAt (7, lineY).getAlpha(), 0) << "inset by 8";
    EXPECT_EQ (separator.getPixelAt (rowWidth - 8, lineY).getAlpha(), 0) << "inset by 8";
    // Measured over the whole image, so any other mark on the separator row would make it taller
    // than one.
    EXPECT_EQ (test::inkBounds (separator).getHeight(), 1) << "a one-unit line and nothing else";

    // Ticked and with a sub-menu at once, so both marks are checked in a single row.
    const auto ticked = paintItem (f.lookAndFeel, false, true, false, true, true);
    EXPECT_EQ (ticked.getPixelAt (15, rowHeight / 2), menuText) << "tick dot centred at x + 15";
    // x 225, 15 in from the right edge; an exact match means the arrow is opaque there.
    EXPECT_EQ (ticked.getPixelAt (rowWidth - 15, rowHeight / 2), menuText) << "sub-menu arrow";

    // Without tick or sub-menu the same two points must stay empty, so the marks above come from
    // those flags.
    const auto plain = paintItem (f.lookAndFeel, false, true, false, false, false);
    EXPECT_EQ (plain.getPixelAt (15, rowHeight / 2).getAlpha(), 0);
    EXPECT_EQ (plain.getPixelAt (rowWidth - 15, rowHeight / 2).getAlpha(), 0);
}

TEST (QlnLookAndFeel, SectionHeaderIsCapitalisedAndReportedBottomLeft)
{
    Fixture f;
    const juce::Rectangle<int> area (0, 0, 240, 28);
    const auto rendering = renderPainting (
        240, 28, 1.0f, [&] (juce::Graphics& g) { f.lookAndFeel.drawPopupMenuSectionHeader (g, area, "Factory"); });

    ASSERT_EQ (rendering.texts.size(), 1u);
    const auto& line = rendering.texts[0];
    EXPECT_EQ (line.text, "FACTORY");
    EXPECT_TRUE (line.fits);
    // The header is inset 12 from the row's left edge.
    EXPECT_FLOAT_EQ (line.box.getX(), 12.0f);
    // The row's centre is at y 14, so a centre below it shows the text sits low in the row.
    EXPECT_GT (line.box.getCentreY(), area.toFloat().getCentreY()) << "bottom aligned";
}

// The tooltip's corners are rounded off and its text sits inside the padding.
TEST (QlnLookAndFeel, TooltipIsARoundedBoxWithItsTextInside)
{
    Fixture f;
    const juce::String tip ("TARGET: the loudness each phrase is ridden to.");
    // With the mouse at (10, 10) the box opens right and down, and its size comes from the same
    // bounds the editor would use.
    const auto box = f.lookAndFeel.getTooltipBounds (tip, { 10, 10 }, { 0, 0, 1160, 960 });
    const auto image = renderPainting (box.getWidth(), box.getHeight(), 1.0f,
        [&] (juce::Graphics& g) {
            f.lookAndFeel.drawTooltip (g, tip, box.getWidth(), box.getHeight());
        }).image;

    // A square corner would be opaque at (0, 0); below half alpha shows it was cut away.
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 128) << "rounded corner";
    EXPECT_EQ (image.getPixelAt (box.getWidth() / 2, box.getHeight() / 2).getAlpha(), 255);

    // The text's ink: everything brighter than the background lies inside the padding.
    juce::Rectangle<int> textInk;
    // Skips the one-pixel rim, where the box's outline would also count as bright.
    for (int y = 1; y < image.getHeight() - 1; ++y)
        for (int x = 1; x < image.getWidth() - 1; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                textInk = textInk.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : textInk.getUnion ({ x, y, 1, 1 });

    EXPECT_FALSE (textInk.isEmpty());
    // 8 units of padding left and right, 6 at top and bottom.
    EXPECT_TRUE (juce::Rectangle<int> (8, 6, box.getWidth() - 16, box.getHeight() - 12).contains (textInk));
}

TEST (QlnLookAndFeel, Snapshots)
{
    Fixture f;

    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto suffix = juce::String (juce::roundToInt (scale)) + "x";
        // The items are laid out one under another from y 4 down to 142, with the tooltip placed
        // beneath them.
        const auto menu = renderPainting (260, 200, scale,
            [&] (juce::Graphics& g)
            {
                f.lookAndFeel.drawPopupMenuBackground (g, 260, 200);
                f.lookAndFeel.drawPopupMenuSectionHeader (g, { 0, 4, 260, 24 }, "Factory");
                f.lookAndFeel.drawPopupMenuItem (
                    g, { 0, 28, 260, 26 }, false, true, false, true, false, "Vocal Bright", {}, nullptr, nullptr);
                f.lookAndFeel.drawPopupMenuItem (
                    g, { 0, 54, 260, 26 }, false, true, true, false, true, "Podcast", "Ctrl+P", nullptr, nullptr);
                f.lookAndFeel.drawPopupMenuItem (
                    g, { 0, 80, 260, 26 }, false, false, false, false, false, "Inactive item", {}, nullptr, nullptr);
                f.lookAndFeel.drawPopupMenuItem (
                    g, { 0, 106, 260, 10 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
                f.lookAndFeel.drawPopupMenuItem (g, { 0, 116, 260, 26 }, false, true, false, false, false,
                    "A very long preset name that needs an ellipsis", {}, nullptr, nullptr);
                // Not undone afterwards, which leaves the items already painted above unaffected.
                g.addTransform (juce::AffineTransform::translation (10.0f, 150.0f));
                f.lookAndFeel.drawTooltip (g, "Double click to type a value", 200, 30);
            });
        EXPECT_TRUE (test::writeSnapshot (menu.image, "look-and-feel-" + suffix).isEmpty());
    }
}
} // namespace qln::ui
