#include "ui/Fonts.h"
#include "ui/TextLine.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qln::ui
{
namespace
{
/** A caption drawn by a child component, the way the editor's widgets draw theirs. */
struct Caption : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        drawTextLine (g, "OUTPUT", getLocalBounds().toFloat(), fonts::jostBold (12.88f), juce::Justification::centred,
            juce::Colour (0xffe9e5da), 0.18f);
    }
};

struct Panel : juce::Component
{
    Panel()
    {
        addAndMakeVisible (caption);
        setSize (200, 100);
        caption.setBounds (50, 30, 100, 20);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1b1c1f)); }

    Caption caption;
};
} // namespace

// A whole component tree renders at a scale, and each line's box is also known in image pixels, wherever
// in the tree it was drawn: layout checks of later screens rely on both.
TEST (Harness, RendersAComponentTreeAndMapsItsTextsToImagePixels)
{
    Panel panel;
    const auto rendering = test::renderComponent (panel, 2.0f);

    EXPECT_EQ (rendering.image.getBounds(), juce::Rectangle<int> (0, 0, 400, 200));
    ASSERT_EQ (rendering.texts.size(), 1u);

    const auto& line = rendering.texts[0];
    EXPECT_EQ (line.text, "OUTPUT");
    EXPECT_TRUE (line.fits);
    EXPECT_TRUE (juce::Rectangle<float> (0.0f, 0.0f, 100.0f, 20.0f).contains (line.box))
        << "in the caption's own coordinates";
    EXPECT_EQ (line.deviceBox,
        (line.box + juce::Point<float> (50.0f, 30.0f)).transformedBy (juce::AffineTransform::scale (2.0f)));
    EXPECT_TRUE (test::writeSnapshot (rendering.image, "harness-panel-2x").isEmpty());
}

TEST (Harness, SnapshotsGoWhereTheEnvironmentSays)
{
    const auto* previous = std::getenv ("QLN_SNAPSHOT_DIR");
    const std::string saved = previous != nullptr ? previous : "";
    const auto folder = juce::File::createTempFile ("snapshots");
    ASSERT_EQ (setenv ("QLN_SNAPSHOT_DIR", folder.getFullPathName().toRawUTF8(), 1), 0);

    juce::Image image (juce::Image::ARGB, 4, 3, true);
    const auto error = test::writeSnapshot (image, "probe");

    if (previous != nullptr)
        setenv ("QLN_SNAPSHOT_DIR", saved.c_str(), 1);
    else
        unsetenv ("QLN_SNAPSHOT_DIR");

    EXPECT_TRUE (error.isEmpty()) << error;
    const auto written = juce::ImageFileFormat::loadFrom (folder.getChildFile ("probe.png"));
    EXPECT_EQ (written.getBounds(), image.getBounds());
    folder.deleteRecursively();
}
} // namespace qln::ui
