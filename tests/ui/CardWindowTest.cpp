/*
 * Checks that cardArea centres a cardWidth by cardHeight card in the component, and the card's
 * default size and backdrop alpha. It then renders the window through the test harness to check
 * where the header texts sit and which layers show at sampled pixels. A DemoCard subclass stacks a
 * heading, a paragraph, a notice and three buttons under the header. It writes snapshots at scales
 * 1 and 2 for viewing, asserting only that every text line fits.
 */
#include "ui/CardWindow.h"
#include "ui/CardButton.h"
#include "ui/CardText.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/TextLine.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

namespace qln::ui
{
// The card is centred, even when it is larger than the component (then its position is negative).
TEST (CardWindow, CardIsCentred)
{
    struct Case
    {
        int width, height;
        float cardWidth, cardHeight;
    };
    // The third case fits exactly, so the card sits at 0. The fourth is smaller than the card,
    // giving (501 − 640) / 2 = −69.5: negative and a half unit, so no rounding or clamping is
    // allowed.
    const Case cases[] = { { 1160, 960, 640.0f, 440.0f }, { 1160, 960, 660.0f, 500.0f }, { 640, 440, 640.0f, 440.0f },
        { 501, 301, 640.0f, 440.0f } };

    for (const auto& c : cases)
    {
        CardWindow card ("UPDATE");
        // cardArea reads these public fields, so they can change the card's size after
        // construction.
        card.cardWidth = c.cardWidth;
        card.cardHeight = c.cardHeight;
        card.setSize (c.width, c.height);
        const auto area = card.cardArea();
        EXPECT_FLOAT_EQ (area.getX(), (static_cast<float> (c.width) - c.cardWidth) / 2.0f) << c.width;
        EXPECT_FLOAT_EQ (area.getY(), (static_cast<float> (c.height) - c.cardHeight) / 2.0f) << c.height;
        EXPECT_FLOAT_EQ (area.getWidth(), c.cardWidth);
        EXPECT_FLOAT_EQ (area.getHeight(), c.cardHeight);
        EXPECT_FLOAT_EQ (area.getCentreX(), static_cast<float> (c.width) / 2.0f);
    }
}

TEST (CardWindow, DefaultsAndTitle)
{
    CardWindow card ("UPDATE");
    EXPECT_EQ (card.title, "UPDATE");
    EXPECT_FLOAT_EQ (card.cardWidth, 640.0f);
    EXPECT_FLOAT_EQ (card.cardHeight, 440.0f);
    EXPECT_FLOAT_EQ (card.backdropAlpha, 0.62f);
}

// Header texts: the logo 22 in from the card's left edge, the product name 12 after the logo's box, the
// title ending 22 in from the right edge; all inside the header band and fitting their boxes.
TEST (CardWindow, HeaderTextsSitInTheHeaderBand)
{
    CardWindow card ("UPDATE");
    card.setSize (800, 600);
    const auto area = card.cardArea();
    const auto rendering = test::renderComponent (card, 1.0f);
    // The header band is the card's top 46 units; each header text must lie inside it.
    const juce::Rectangle<float> header (area.getX(), area.getY(), area.getWidth(), 46.0f);

    const auto* logo = test::findText (rendering.texts, "norvo.");
    const auto* product = test::findText (rendering.texts, "QUILLON");
    const auto* title = test::findText (rendering.texts, "UPDATE");
    ASSERT_NE (logo, nullptr);
    ASSERT_NE (product, nullptr);
    ASSERT_NE (title, nullptr);

    const auto logoFont = fonts::archivoExpandedBlack (22.0f);
    // The logo's box is its text width plus 4. The product name starts 12 past that box, so at 22
    // + box + 12 = 34 + box from the card's left edge.
    const auto logoBoxWidth = textWidth ("norvo.", logoFont, 0.0f) + 4.0f;
    EXPECT_FLOAT_EQ (logo->box.getX(), area.getX() + 22.0f);
    EXPECT_FLOAT_EQ (product->box.getX(), area.getX() + 34.0f + logoBoxWidth);
    // The title is right-aligned, so its box's right edge is checked; half a unit allows for
    // fractional widths.
    EXPECT_NEAR (title->box.getRight(), area.getRight() - 22.0f, 0.5f);

    for (const auto* line : { logo, product, title })
    {
        EXPECT_TRUE (header.contains (line->box)) << line->text;
        EXPECT_TRUE (line->fits) << line->text;
        // A 6-unit tolerance around the band's centre, 23 below the card top, allows fonts of
        // different heights.
        EXPECT_NEAR (line->box.getCentreY(), header.getCentreY(), 6.0f) << line->text << " is centred in the band";
    }
}

// Backdrop over the whole component, the dark header, the accent line under it, then the light paper.
TEST (CardWindow, PaintsBackdropHeaderAccentAndPaper)
{
    CardWindow card ("UPDATE");
    card.setSize (800, 600);
    const auto area = card.cardArea();
    const auto image = test::renderComponent (card, 1.0f).image;
    const auto pixel = [&] (float x, float y) { return image.getPixelAt ((int) x, (int) y); };
    // 100 left of the centre misses the logo on the left and the title on the right.
    const auto x = area.getCentreX() - 100.0f; // clear of the header texts

    // At 800 × 600 the 640-wide card starts at x 80, so (2, 2) shows only the backdrop, black at
    // 62 %.
    EXPECT_EQ (pixel (2, 2), juce::Colours::black.withAlpha (0.62f)) << "backdrop";
    // y + 23 is the middle of the 46-unit header band.
    EXPECT_LT (pixel (x, area.getY() + 23.0f).getPerceivedBrightness(), 0.2f) << "header band";
    // The accent at 90 % over the paper: within a tenth of the way from amber to near white.
    const auto accentLine = pixel (x, area.getY() + 46.0f);
    // 26 is about a tenth of 255, the most the paper can lighten a 90 % accent.
    EXPECT_NEAR (accentLine.getRed(), palette::accent.getRed(), 26) << "accent line";
    EXPECT_NEAR (accentLine.getGreen(), palette::accent.getGreen(), 26) << "accent line";
    EXPECT_NEAR (accentLine.getBlue(), palette::accent.getBlue(), 26) << "accent line";
    // The card's centre lies below the header on bare paper.
    EXPECT_GT (pixel (x, area.getCentreY()).getPerceivedBrightness(), 0.9f) << "paper";
}

// Looked at, not compared: a card with a heading, paragraphs, notices and buttons, at both scales.
TEST (CardWindow, Snapshots)
{
    // A subclass that draws content over the window's own painting and lays out buttons in
    // resized.
    struct DemoCard : CardWindow
    {
        DemoCard()
            : CardWindow ("UPDATE")
        {
            for (auto* b : { &download, &skip, &disabled })
                addAndMakeVisible (b);
            disabled.setEnabled (false);
        }

        void paint (juce::Graphics& g) override
        {
            // The base paint comes first, so the backdrop, header and paper end up under the
            // content.
            CardWindow::paint (g);
            const auto area = cardArea();
            // Content starts 72 below the card top, clear of the 46-unit header, with 40-unit
            // margins each side.
            auto y = area.getY() + 72.0f;
            const auto x = area.getX() + 40.0f, w = area.getWidth() - 80.0f;
            // Each helper returns the height it took, and y advances by it. The paragraph adds a
            // 16-unit gap before the notice.
            y += drawCardHeading (g, { x, y, w, 40.0f }, "Update available");
            y += drawCardParagraph (g,
                     "Version 1.2.0 is available. DOWNLOAD fetches the installer (12.4 MB) and checks it. Nothing "
                     "changes until you install it.",
                     { x, y, w, 100.0f }, 13.0f, 0.75f)
                 + 16.0f;
            drawCardNotice (
                g, { x, y, w, 60.0f }, "The installer could not be downloaded: the server did not answer.", true);
        }

        void resized() override
        {
            // The card area is rounded to whole pixels for setBounds. The buttons sit in a row 60
            // above its bottom: 140, 180 and 120 wide, with 10-unit gaps.
            const auto area = cardArea().toNearestInt();
            download.setBounds (area.getX() + 40, area.getBottom() - 60, 140, 34);
            skip.setBounds (area.getX() + 190, area.getBottom() - 60, 180, 34);
            disabled.setBounds (area.getX() + 380, area.getBottom() - 60, 120, 34);
        }

        CardButton download { "DOWNLOAD", true }, skip { "SKIP THIS VERSION", false }, disabled { "INSTALL", true };
    };

    DemoCard card;
    // setSize calls resized, which places the buttons before painting.
    card.setSize (760, 520);

    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto rendering = test::renderPainting (760, 520, scale,
            [&] (juce::Graphics& g)
            {
                // The backdrop is translucent, so a dark fill gives it something to darken.
                g.fillAll (juce::Colour (0xff1b1c1f));
                card.paintEntireComponent (g, true);
            });
        for (const auto& line : rendering.texts)
            EXPECT_TRUE (line.fits) << line.text;
        EXPECT_TRUE (
            test::writeSnapshot (rendering.image, "card-" + juce::String (juce::roundToInt (scale)) + "x").isEmpty());
    }
}
} // namespace qln::ui
