#include "editor/AboutOverlay.h"
#include "ui/Palette.h"
#include "ui/WidgetTesting.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

namespace qln::ui
{
namespace
{
constexpr int faceplateWidth = 1160, faceplateHeight = 960;

struct About : ::testing::Test
{
    About()
    {
        overlay.setSize (faceplateWidth, faceplateHeight);
        overlay.setVisible (true);
    }

    AboutOverlay overlay;
};
} // namespace

TEST (AboutOverlay, TakesKeysAndShowsAPointingHand)
{
    AboutOverlay overlay;
    EXPECT_TRUE (overlay.getWantsKeyboardFocus());
    EXPECT_TRUE (overlay.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

// Any click closes the card: on the dimmed backdrop and on the card itself.
TEST_F (About, ClickAnywhereHidesIt)
{
    for (const auto position : { overlay.cardArea().getCentre(), juce::Point<float> (5.0f, 5.0f) })
    {
        overlay.setVisible (true);
        overlay.mouseDown (test::mouseEvent (overlay, position, juce::ModifierKeys::leftButtonModifier));
        EXPECT_FALSE (overlay.isVisible()) << position.toString();
    }
}

// Only a plain Escape closes the card and is consumed; with Shift, Ctrl or Alt it is left to others.
TEST_F (About, PlainEscapeHidesItAndOtherKeysPass)
{
    struct Case
    {
        juce::KeyPress key;
        bool consumed;
    };
    const Case cases[] = {
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0), false },
        { juce::KeyPress ('a'), false },
        { juce::KeyPress (juce::KeyPress::returnKey), false },
        { juce::KeyPress (juce::KeyPress::escapeKey), true },
    };

    for (const auto& c : cases)
    {
        overlay.setVisible (true);
        EXPECT_EQ (overlay.keyPressed (c.key), c.consumed) << c.key.getTextDescription();
        EXPECT_EQ (overlay.isVisible(), ! c.consumed) << c.key.getTextDescription();
    }
}

// The card stays 460 x 360 and centred whatever the overlay's size, and its texts keep their places on it.
TEST (AboutOverlay, CardStaysCentredAtItsSize)
{
    juce::Rectangle<float> firstTitle;

    for (const auto& [width, height] : { std::pair { faceplateWidth, faceplateHeight }, std::pair { 700, 520 } })
    {
        AboutOverlay overlay;
        overlay.setSize (width, height);
        const auto card = overlay.cardArea();
        EXPECT_FLOAT_EQ (card.getWidth(), 460.0f);
        EXPECT_FLOAT_EQ (card.getHeight(), 360.0f);
        EXPECT_FLOAT_EQ (card.getCentreX(), width / 2.0f);
        EXPECT_FLOAT_EQ (card.getCentreY(), height / 2.0f);

        const auto rendering = test::renderComponent (overlay, 1.0f);
        const auto* title = test::findText (rendering.texts, "QUILLON");
        ASSERT_NE (title, nullptr);
        const auto onCard = title->box - card.getTopLeft();
        if (firstTitle.isEmpty())
            firstTitle = onCard;
        EXPECT_NEAR (onCard.getX(), firstTitle.getX(), 1.0e-3) << width;
        EXPECT_NEAR (onCard.getY(), firstTitle.getY(), 1.0e-3) << width;
        EXPECT_NEAR (onCard.getWidth(), firstTitle.getWidth(), 1.0e-3) << width;
        EXPECT_NEAR (onCard.getX(), 34.0f, 2.0f); // the text column starts 34 in

        // Paper inside the card, the dimmed faceplate outside it.
        const auto paper = rendering.image.getPixelAt ((int) card.getX() + 10, (int) card.getBottom() - 10);
        EXPECT_GT (paper.getPerceivedBrightness(), 0.85f);
        EXPECT_EQ (rendering.image.getPixelAt (2, 2).getAlpha(), 0x9e);
    }
}

// The lines the probe sees: the maker's word, name, the model line with this build's version, and the
// close hint, each fitting its box.
TEST_F (About, TextsAreTheProductsOwn)
{
    const auto rendering = test::renderComponent (overlay, 1.0f);
    const auto middleDot = juce::String::charToString ((juce::juce_wchar) 0x00b7);
    const juce::String lines[] = { "norvo.", "QUILLON",
        "MODEL QLN-1   " + middleDot + "   VERSION 1.1.0   " + middleDot + "   VST3", "CLICK ANYWHERE TO CLOSE" };
    ASSERT_EQ (rendering.texts.size(), std::size (lines));
    for (std::size_t i = 0; i < std::size (lines); ++i)
    {
        EXPECT_EQ (rendering.texts[i].text, lines[i]);
        EXPECT_TRUE (rendering.texts[i].fits) << lines[i];
        EXPECT_TRUE (overlay.cardArea().contains (rendering.texts[i].box)) << lines[i];
    }

    // The close hint is centred on the card.
    EXPECT_NEAR (rendering.texts[3].box.getCentreX(), overlay.cardArea().getCentreX(), 1.0f);
}

TEST_F (About, Snapshots)
{
    for (const auto scale : { 1.0f, 2.0f })
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (faceplateWidth * scale),
            juce::roundToInt (faceplateHeight * scale), true);
        {
            juce::Graphics g (image);
            g.fillAll (palette::panel);
            g.drawImageAt (test::renderComponent (overlay, scale).image, 0, 0);
        }
        EXPECT_TRUE (test::writeSnapshot (image, "about-card-" + juce::String ((int) scale) + "x").isEmpty());
    }
}
} // namespace qln::ui
