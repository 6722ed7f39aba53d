#include "ui/SmallKey.h"
#include "WidgetTesting.h"
#include "ui/Glyphs.h"
#include "ui/Palette.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

#include <optional>

namespace qln::ui
{
namespace
{
constexpr int keyWidth = 40, keyHeight = 30;

/** A glyph that draws nothing and remembers where and in which ink it was asked to draw. */
struct GlyphRecorder
{
    GlyphPainter painter()
    {
        return [this] (juce::Graphics&, juce::Rectangle<float> area, juce::Colour ink)
        {
            lastArea = area;
            lastInk = ink;
        };
    }

    std::optional<juce::Rectangle<float>> lastArea;
    std::optional<juce::Colour> lastInk;
};

juce::Colour withAlphaFraction (juce::Colour c, float alpha) { return c.withAlpha (alpha); }
} // namespace

// Ink: dim whenever the key or a parent is disabled, lit or not; amber while lit; cream, full while the
// mouse is over it.
TEST (SmallKey, InkFollowsEnabledLitAndHighlighted)
{
    GlyphRecorder recorder;
    juce::Component bar;
    SmallKey key ("Undo", recorder.painter());
    bar.addAndMakeVisible (key);
    key.setBounds (0, 0, keyWidth, keyHeight);

    const auto dim = withAlphaFraction (palette::legendDim, 0.35f);
    struct Case
    {
        const char* what;
        bool keyEnabled, barEnabled, lit, highlighted;
        juce::Colour ink;
    };
    const Case cases[] = {
        { "resting", true, true, false, false, withAlphaFraction (palette::legend, 0.82f) },
        { "mouse over", true, true, false, true, palette::legend },
        { "lit", true, true, true, false, palette::accent },
        { "lit, mouse over", true, true, true, true, palette::accent },
        { "disabled", false, true, false, false, dim },
        { "disabled overrides lit", false, true, true, true, dim },
        { "in a disabled bar, lit", true, false, true, false, dim },
    };

    for (const auto& c : cases)
    {
        key.setEnabled (c.keyEnabled);
        bar.setEnabled (c.barEnabled);
        key.lit = c.lit;
        recorder.lastInk.reset();
        test::renderPainting (
            keyWidth, keyHeight, 1.0f, [&] (juce::Graphics& g) { key.paintButton (g, c.highlighted, false); });
        ASSERT_TRUE (recorder.lastInk.has_value()) << c.what;
        EXPECT_EQ (*recorder.lastInk, c.ink) << c.what;
    }

    bar.removeAllChildren();
}

// The glyph gets the cap inset by 0.28 of its height; a pressed cap sits one unit lower.
TEST (SmallKey, GlyphAreaIsTheInsetCap)
{
    GlyphRecorder recorder;
    SmallKey key ("Next preset", recorder.painter());
    key.setBounds (0, 0, keyWidth, keyHeight);
    const auto w = keyWidth - 3.0f, h = keyHeight - 3.0f, inset = 0.28f * h;

    for (const auto down : { false, true })
    {
        test::renderPainting (keyWidth, keyHeight, 1.0f, [&] (juce::Graphics& g) { key.paintButton (g, false, down); });
        ASSERT_TRUE (recorder.lastArea.has_value());
        const auto top = down ? 2.5f : 1.5f;
        EXPECT_EQ (
            *recorder.lastArea, juce::Rectangle<float> (1.5f + inset, top + inset, w - 2.0f * inset, h - 2.0f * inset))
            << (down ? "down" : "up");
    }
}

// Without a glyph the label is printed in the middle of the cap.
TEST (SmallKey, LabelWithoutAGlyph)
{
    SmallKey key ("Slot A", {});
    key.label = "A";
    key.setBounds (0, 0, keyWidth, keyHeight);
    const auto rendering = test::renderPainting (
        keyWidth, keyHeight, 1.0f, [&] (juce::Graphics& g) { key.paintButton (g, false, false); });

    ASSERT_EQ (rendering.texts.size(), 1u);
    EXPECT_EQ (rendering.texts[0].text, "A");
    EXPECT_TRUE (rendering.texts[0].fits);
    EXPECT_NEAR (rendering.texts[0].box.getCentreX(), 1.5f + (keyWidth - 3.0f) / 2.0f, 1.0f);
    EXPECT_EQ (key.getButtonText(), "Slot A");
}

TEST (SmallKey, Snapshots)
{
    SmallKey prev ("Previous preset", drawPrevGlyph), next ("Next preset", drawNextGlyph), copy ("Copy", drawCopyGlyph),
        undo ("Undo", drawUndoGlyph), redo ("Redo", drawRedoGlyph), size ("Window size", drawWindowSizeGlyph),
        slotA ("Slot A", {}), slotB ("Slot B", {}), save ("Save", {});
    slotA.label = "A";
    slotB.label = "B";
    save.label = "SAVE";
    slotA.lit = true;
    SmallKey* keys[] = { &prev, &next, &copy, &undo, &redo, &size, &slotA, &slotB, &save };

    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto rendering = test::renderPainting (9 * 34, 3 * 30, scale,
            [&] (juce::Graphics& g)
            {
                g.fillAll (juce::Colour (0xff1b1c1f));
                for (int row = 0; row < 3; ++row) // resting, mouse over and pressed, disabled
                    for (int i = 0; i < 9; ++i)
                    {
                        auto& key = *keys[i];
                        key.setBounds (0, 0, i == 8 ? 32 : 28, 24);
                        key.setEnabled (row != 2);
                        const juce::Graphics::ScopedSaveState saved (g);
                        g.addTransform (juce::AffineTransform::translation (
                            static_cast<float> (i * 34 + 2), static_cast<float> (row * 30 + 3)));
                        key.paintButton (g, row == 1 && i % 2 == 0, row == 1 && i % 2 == 1);
                    }
            });
        EXPECT_TRUE (
            test::writeSnapshot (rendering.image, "small-keys-" + juce::String (juce::roundToInt (scale)) + "x")
                .isEmpty());
    }
}
} // namespace qln::ui
