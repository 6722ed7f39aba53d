#include "ui/TextLine.h"
#include "ui/Fonts.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

namespace qln::ui
{
namespace
{
using test::renderPainting;

juce::Font legendFont() { return fonts::jostBold (16.8f); }

const juce::Colour cream { 0xffe9e5da };
} // namespace

TEST (TextLine, EmptyTextDrawsAndReportsNothing)
{
    const auto rendering = renderPainting (100, 40, 1.0f,
        [] (juce::Graphics& g)
        {
            drawTextLine (
                g, {}, { 0.0f, 0.0f, 100.0f, 40.0f }, legendFont(), juce::Justification::centred, cream, 0.1f, true);
            drawFittedTextLine (
                g, {}, { 0.0f, 0.0f, 100.0f, 40.0f }, legendFont(), juce::Justification::centred, cream, 0.5f);
        });

    EXPECT_TRUE (rendering.texts.empty());
    EXPECT_TRUE (test::isBlank (rendering.image));
}

TEST (TextLine, ReportsOnlyWhenAskedTo)
{
    const auto rendering = renderPainting (100, 40, 1.0f,
        [] (juce::Graphics& g)
        {
            drawTextLine (g, "QUIET", { 0.0f, 0.0f, 100.0f, 40.0f }, legendFont(), juce::Justification::centred, cream,
                0.0f, false);
        });

    EXPECT_TRUE (rendering.texts.empty());
    EXPECT_FALSE (test::isBlank (rendering.image));
}

// A line fits while its advance exceeds the area by at most a quarter unit.
TEST (TextLine, FitsUpToAQuarterUnitOver)
{
    const juce::String text ("RELEASE");
    const auto width = textWidth (text, legendFont(), 0.0f);
    struct Case
    {
        float areaWidth;
        bool fits;
    };
    const Case cases[] = { { width + 10.0f, true }, { width, true }, { width - 0.25f, true }, { width - 0.26f, false },
        { width - 10.0f, false } };

    for (const auto& c : cases)
    {
        const auto rendering = renderPainting (200, 40, 1.0f,
            [&] (juce::Graphics& g)
            {
                drawTextLine (g, text, { 10.0f, 5.0f, c.areaWidth, 30.0f }, legendFont(),
                    juce::Justification::centredLeft, cream);
            });

        ASSERT_EQ (rendering.texts.size(), 1u) << c.areaWidth;
        EXPECT_EQ (rendering.texts[0].text, text);
        EXPECT_EQ (rendering.texts[0].fits, c.fits) << "area " << c.areaWidth << " for advance " << width;
        EXPECT_LE (rendering.texts[0].box.getWidth(), c.areaWidth) << "the ink box never leaves the area";
    }
}

// Tracking adds a fraction of the height after every character; the ink box leaves out the last one.
TEST (TextLine, TrackingWidensEveryCharacterButTheInkEndsAtTheLastGlyph)
{
    const juce::String text ("INPUT");
    const auto font = legendFont();
    const auto tracking = 0.18f;
    const auto tracked = textWidth (text, font, tracking);

    EXPECT_NEAR (tracked - textWidth (text, font, 0.0f), text.length() * tracking * font.getHeight(), 1e-3);

    const auto rendering = renderPainting (200, 40, 1.0f,
        [&] (juce::Graphics& g) {
            drawTextLine (g, text, { 0.0f, 0.0f, 200.0f, 40.0f }, font, juce::Justification::centred, cream, tracking);
        });

    ASSERT_EQ (rendering.texts.size(), 1u);
    EXPECT_NEAR (rendering.texts[0].box.getWidth(), tracked - tracking * font.getHeight(), 1e-3);
    EXPECT_NEAR (rendering.texts[0].box.getCentreX(), 100.0f, 1e-3);
}

// The ink box: placed by the flags like the line itself, from 0.24 of the ascent below the line top to
// 0.35 of the descent below the baseline; and the drawn capitals really lie inside it.
TEST (TextLine, InkBoxFollowsTheJustificationAndHoldsTheInk)
{
    const juce::String text ("HEH");
    const auto font = legendFont();
    const auto h = font.getHeight(), a = font.getAscent(), d = font.getDescent();
    const auto w = textWidth (text, font, 0.0f);
    const juce::Rectangle<float> area (20.0f, 20.0f, 160.0f, 60.0f);

    struct Case
    {
        int flags;
        float x, top;
    };
    const Case cases[] = {
        { juce::Justification::centred, area.getX() + (area.getWidth() - w) / 2,
            area.getY() + (area.getHeight() - h) / 2 },
        { juce::Justification::centredLeft, area.getX(), area.getY() + (area.getHeight() - h) / 2 },
        { juce::Justification::centredRight, area.getRight() - w, area.getY() + (area.getHeight() - h) / 2 },
        { juce::Justification::bottomLeft, area.getX(), area.getBottom() - h },
        { juce::Justification::topLeft, area.getX(), area.getY() },
        { juce::Justification::centredTop, area.getX() + (area.getWidth() - w) / 2, area.getY() },
        { juce::Justification::bottomRight, area.getRight() - w, area.getBottom() - h },
    };

    for (const auto& c : cases)
    {
        const auto expected =
            juce::Rectangle<float>::leftTopRightBottom (c.x, c.top + 0.24f * a, c.x + w, c.top + a + 0.35f * d);
        const auto box = textInkBox (font, area, w, c.flags);
        EXPECT_NEAR (box.getX(), expected.getX(), 1e-4) << "flags " << c.flags;
        EXPECT_NEAR (box.getY(), expected.getY(), 1e-4) << "flags " << c.flags;
        EXPECT_NEAR (box.getRight(), expected.getRight(), 1e-4) << "flags " << c.flags;
        EXPECT_NEAR (box.getBottom(), expected.getBottom(), 1e-4) << "flags " << c.flags;

        const auto rendering = renderPainting (
            200, 100, 1.0f, [&] (juce::Graphics& g) { drawTextLine (g, text, area, font, c.flags, cream); });
        ASSERT_EQ (rendering.texts.size(), 1u);
        EXPECT_EQ (rendering.texts[0].box, box) << "flags " << c.flags;

        // Anti-aliasing spreads faint ink up to a pixel further; count only pixels at least half covered.
        const auto ink = test::inkBounds (rendering.image, 127).toFloat();
        EXPECT_TRUE (box.expanded (1.0f).contains (ink))
            << "flags " << c.flags << ": ink " << ink.toString() << " outside " << box.toString();
    }
}

// The fitted line fits while its squeezed advance stays within the area's width plus the half unit that
// rounding the area to whole units can add.
TEST (TextLine, FittedLineFitsWithinItsRoundedArea)
{
    const juce::String text ("PRE-COMP");
    const auto font = fonts::dmMonoMedium (14.0f);
    const auto width = textWidth (text, font, 0.0f);

    struct Case
    {
        float minimumScale, areaWidth;
        bool fits;
    };
    const Case cases[] = { { 1.0f, width, true }, { 1.0f, width - 0.5f, true }, { 1.0f, width - 0.51f, false },
        { 0.7f, width * 0.7f - 0.5f, true }, { 0.7f, width * 0.7f - 0.51f, false } };

    for (const auto& c : cases)
    {
        const auto rendering = renderPainting (200, 40, 1.0f,
            [&] (juce::Graphics& g)
            {
                drawFittedTextLine (g, text, { 10.0f, 5.0f, c.areaWidth, 30.0f }, font,
                    juce::Justification::centredLeft, cream, c.minimumScale);
            });

        ASSERT_EQ (rendering.texts.size(), 1u);
        EXPECT_EQ (rendering.texts[0].fits, c.fits) << "scale " << c.minimumScale << ", area " << c.areaWidth;
        EXPECT_NEAR (rendering.texts[0].box.getWidth(), juce::jmin (c.areaWidth, width), 1e-4);
    }
}

// Squeezed rather than cut: a too-wide line is drawn narrower, inside its area rounded to whole units.
TEST (TextLine, FittedLineSqueezesIntoTheRoundedArea)
{
    const juce::String text ("NATURAL");
    const auto font = legendFont();
    const auto width = textWidth (text, font, 0.0f);
    const juce::Rectangle<float> area (10.4f, 5.0f, std::round (width * 0.8f) + 0.3f, 30.0f);

    const auto rendering = renderPainting (200, 40, 1.0f,
        [&] (juce::Graphics& g)
        { drawFittedTextLine (g, text, area, font, juce::Justification::centredLeft, cream, 0.6f); });

    const auto ink = test::inkBounds (rendering.image, 127);
    EXPECT_GE (ink.getX(), 10);
    EXPECT_LE (ink.getRight(), 10 + juce::roundToInt (area.getWidth()) + 1);
    EXPECT_GT (ink.getWidth(), juce::roundToInt (0.6f * width) - 2) << "the whole text is there, only narrower";
    ASSERT_EQ (rendering.texts.size(), 1u);
    EXPECT_TRUE (rendering.texts[0].fits);
}

// The harness maps each line's box into the image's pixels, so a layout drawn at 2x can be checked there.
TEST (TextLine, ProbeBoxesFollowTheDrawingScale)
{
    const auto rendering = renderPainting (100, 40, 2.0f,
        [] (juce::Graphics& g) {
            drawTextLine (g, "GAIN", { 0.0f, 0.0f, 100.0f, 40.0f }, legendFont(), juce::Justification::centred, cream);
        });

    ASSERT_EQ (rendering.texts.size(), 1u);
    const auto& line = rendering.texts[0];
    EXPECT_EQ (line.deviceBox, line.box.transformedBy (juce::AffineTransform::scale (2.0f)));
}
} // namespace qln::ui
