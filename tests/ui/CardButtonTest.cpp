/*
 * Tests the card button by painting it into images and reading pixels: the primary face colour
 * when resting, hovered and pressed, reduced opacity when the button or its parent is disabled,
 * the secondary outline and hover fill, and the text's place and fit. The helpers share the fixed
 * button size and sample spots, and the snapshots render every state at two scales.
 */
#include "ui/CardButton.h"
#include "ui/Palette.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

namespace qln::ui
{
namespace
{
constexpr int buttonWidth = 140, buttonHeight = 34;
// At 140 by 34 the fill spot is 8, 17 and the outline spot is 70, 2.
const juce::Point<int> fillSpot { 8, buttonHeight / 2 };   // inside the face, clear of the text
const juce::Point<int> outlineSpot { buttonWidth / 2, 2 }; // on a secondary button's outline

juce::Image paint (CardButton& button, bool highlighted, bool down)
{
    // Calls paintButton directly with the mouse state under test, at scale 1.
    return test::renderPainting (
        buttonWidth, buttonHeight, 1.0f, [&] (juce::Graphics& g) { button.paintButton (g, highlighted, down); })
        .image;
}

/** The most opaque pixel of the text in the middle of the button. */
int strongestTextAlpha (const juce::Image& image)
{
    int strongest = 0;
    // Scans the middle band, x 30 to 109 and y 10 to 23, where the text lies and the edges do not.
    for (int y = 10; y < buttonHeight - 10; ++y)
        for (int x = 30; x < buttonWidth - 30; ++x)
            strongest = juce::jmax (strongest, static_cast<int> (image.getPixelAt (x, y).getAlpha()));
    return strongest;
}
} // namespace

TEST (CardButton, PrimaryFillFollowsTheMouse)
{
    CardButton button ("DOWNLOAD", true);
    button.setSize (buttonWidth, buttonHeight);
    struct Case
    {
        const char* what;
        bool highlighted, down;
        juce::Colour fill;
    };
    // Hover and pressed are compared with exact colours, so a change to either must change these
    // cases too.
    const Case cases[] = { { "resting", false, false, palette::ink },
        { "mouse over", true, false, juce::Colour (0xff2e2a22) },
        { "pressed", true, true, juce::Colour (0xff000000) } };

    for (const auto& c : cases)
        EXPECT_EQ (paint (button, c.highlighted, c.down).getPixelAt (fillSpot.x, fillSpot.y), c.fill) << c.what;

    EXPECT_EQ (button.getButtonText(), "DOWNLOAD");
    EXPECT_EQ (button.getName(), "DOWNLOAD");
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

// Disabled, itself or through a parent, the button keeps its colours at 35 % opacity, its text included.
TEST (CardButton, DisabledKeepsItsColoursAtReducedOpacity)
{
    // 0.35 x 255 = 89.25, rounded to 89, with one step allowed either way.
    const auto reduced = juce::roundToInt (0.35f * 255.0f);

    for (const auto throughParent : { false, true })
    {
        juce::Component card;
        CardButton button ("INSTALL", true);
        card.addAndMakeVisible (button);
        button.setSize (buttonWidth, buttonHeight);
        const auto enabledImage = paint (button, false, false);

        (throughParent ? static_cast<juce::Component&> (card) : button).setEnabled (false);
        const auto disabledImage = paint (button, false, false);
        const auto fill = disabledImage.getPixelAt (fillSpot.x, fillSpot.y);

        EXPECT_NEAR (fill.getAlpha(), reduced, 1) << throughParent;
        // Unpremultiplying a 35 % pixel may be a step off.
        EXPECT_NEAR (fill.getRed(), palette::ink.getRed(), 1) << throughParent;
        EXPECT_NEAR (fill.getGreen(), palette::ink.getGreen(), 1) << throughParent;
        EXPECT_NEAR (fill.getBlue(), palette::ink.getBlue(), 1) << throughParent;
        EXPECT_EQ (strongestTextAlpha (enabledImage), 255);
        // Text at 35 % over the fill at 35 %: 1 - 0.65 x 0.65 where both cover a pixel.
        EXPECT_NEAR (strongestTextAlpha (disabledImage), juce::roundToInt ((1.0f - 0.65f * 0.65f) * 255.0f), 3)
            << throughParent;
        // Detaches the button from the card before both leave scope for the next round.
        card.removeAllChildren();
    }
}

TEST (CardButton, SecondaryIsOutlinedAndFillsOnlyUnderTheMouse)
{
    CardButton button ("SKIP THIS VERSION", false);
    button.setSize (buttonWidth, buttonHeight);

    const auto resting = paint (button, false, false);
    // A resting secondary button has no fill inside the face, but its outline is more than half
    // opaque at the top edge.
    EXPECT_EQ (resting.getPixelAt (fillSpot.x, fillSpot.y).getAlpha(), 0);
    EXPECT_GT (resting.getPixelAt (outlineSpot.x, outlineSpot.y).getAlpha(), 128);

    const auto hover = paint (button, true, false);
    // The hover fill alpha is 0.07 x 255 = 17.85, rounded to 18 and compared exactly.
    EXPECT_EQ (hover.getPixelAt (fillSpot.x, fillSpot.y).getAlpha(), juce::roundToInt (0.07f * 255.0f));

    // The text recorder must see one text, the whole label, fitting the face and centred within a
    // pixel of x = 70.
    const auto rendering = test::renderPainting (
        buttonWidth, buttonHeight, 1.0f, [&] (juce::Graphics& g) { button.paintButton (g, false, false); });
    ASSERT_EQ (rendering.texts.size(), 1u);
    EXPECT_EQ (rendering.texts[0].text, "SKIP THIS VERSION");
    EXPECT_TRUE (rendering.texts[0].fits);
    EXPECT_NEAR (rendering.texts[0].box.getCentreX(), buttonWidth / 2.0f, 1.0f);
}

TEST (CardButton, Snapshots)
{
    CardButton primary ("DOWNLOAD", true), secondary ("CLOSE", false);

    for (const auto scale : { 1.0f, 2.0f })
    {
        // A 600 by 88 sheet: four columns 150 wide and two rows 44 high, primary above secondary.
        const auto rendering = test::renderPainting (4 * 150, 2 * 44, scale,
            [&] (juce::Graphics& g)
            {
                g.fillAll (juce::Colour (0xfff4f2ec));
                for (int row = 0; row < 2; ++row)
                    for (int i = 0; i < 4; ++i) // resting, mouse over, pressed, disabled
                    {
                        auto& button = row == 0 ? primary : secondary;
                        button.setBounds (0, 0, buttonWidth, buttonHeight);
                        // Only the fourth column is disabled; setting the flag on every cell
                        // enables the button again for the next row and scale.
                        button.setEnabled (i != 3);
                        const juce::Graphics::ScopedSaveState saved (g);
                        // Each button sits 5 pixels into its cell: column 2 of row 1 lands at 305,
                        // 49.
                        g.addTransform (juce::AffineTransform::translation (
                            static_cast<float> (i * 150 + 5), static_cast<float> (row * 44 + 5)));
                        // Highlighted in columns 1 and 2, and down only in column 2, counting from
                        // 0.
                        button.paintButton (g, i == 1 || i == 2, i == 2);
                    }
            });
        EXPECT_TRUE (
            test::writeSnapshot (rendering.image, "card-buttons-" + juce::String (juce::roundToInt (scale)) + "x")
                .isEmpty());
    }
}
} // namespace qln::ui
