#include "setup/Button.h"
#include "setup/Check.h"
#include "setup/FolderRow.h"

#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

namespace qln::setup
{
TEST (FolderRow, AcceptsOnlyCompletePathsOfThisPlatform)
{
    FolderRow row ("Program folder");
    const std::pair<const char*, const char*> cases[] = {
        { "/opt/norvo/Quillon", "/opt/norvo/Quillon" },
        { "  /opt/x  ", "/opt/x" }, // spaces around the path are ignored
        { "/a", "/a" },
        { "/", "" }, // the root alone is no folder to install into
        { "", "" },
        { "Quillon", "" }, // a bare folder name
        { "./Quillon", "" },
        { "C:\\Program Files", "" }, // another platform's path is a relative name here
        // Spellings of the root, and a path that climbs out of it, resolve to no folder at all.
        { "//", "" },
        { "/./", "" },
        { "/tmp/..", "" },
        { "/opt/../..", "" },
        { "/../opt", "" },
        // Other spellings of a folder are stored in the one plain spelling.
        { "/opt//norvo/./Quillon/", "/opt/norvo/Quillon" },
        { "/opt/x/../norvo", "/opt/norvo" },
    };

    for (const auto& [text, path] : cases)
    {
        row.editor.setText (text);
        EXPECT_EQ (row.isValid(), juce::String (path).isNotEmpty()) << text;
        EXPECT_EQ (row.getPath(), juce::String (path).isEmpty() ? juce::File() : juce::File (path)) << text;
    }

    // A folder cannot lie below a file.
    const auto file = juce::File::createTempFile (".txt");
    ASSERT_TRUE (file.replaceWithText ("a file"));
    row.editor.setText (file.getChildFile ("Quillon").getFullPathName());
    EXPECT_FALSE (row.isValid());
    row.editor.setText (file.getFullPathName());
    EXPECT_FALSE (row.isValid());
    file.deleteFile();
}

TEST (FolderRow, KeepsTheBrowseButtonToTheRightAndDrawsItsLabelInCapitals)
{
    FolderRow row ("VST3 plug-in folder");
    row.setBounds (0, 0, 500, 54);
    EXPECT_EQ (row.browseButton.getBounds(), juce::Rectangle<int> (396, 20, 104, 34));
    EXPECT_EQ (row.editor.getBounds(), juce::Rectangle<int> (0, 20, 388, 31));

    row.setSize (60, 18); // narrower than the button, lower than the label band
    EXPECT_EQ (row.browseButton.getBounds(), juce::Rectangle<int> (0, 20, 60, 0));
    EXPECT_EQ (row.editor.getBounds(), juce::Rectangle<int> (0, 20, 0, 0));

    row.setSize (500, 54);
    const auto rendering = ui::test::renderComponent (row, 1.0f);
    ASSERT_FALSE (rendering.texts.empty());
    EXPECT_EQ (rendering.texts.front().text, "VST3 PLUG-IN FOLDER");
    EXPECT_TRUE (rendering.texts.front().fits);
    EXPECT_EQ (rendering.texts.back().text, "BROWSE");
}

// Disabled, an amber plate fades; a dark plate keeps its look and fades only its text.
TEST (SetupButton, ADisabledPrimaryPlateFadesAndASecondaryOneKeepsItsPlate)
{
    for (const auto primary : { true, false })
    {
        juce::Component parent;
        Button button ("NEXT", primary);
        parent.addAndMakeVisible (button);
        parent.setBounds (0, 0, 150, 44);
        button.setBounds (0, 0, 150, 44);

        const auto enabled = ui::test::renderComponent (parent, 1.0f);
        parent.setEnabled (false); // a disabled parent disables the button
        const auto disabled = ui::test::renderComponent (parent, 1.0f);

        const juce::Point<int> plate (12, 30); // inside the plate, off the text
        EXPECT_EQ (enabled.image.getPixelAt (plate.x, plate.y).getAlpha(), 255) << primary;
        if (primary)
        {
            EXPECT_NEAR (disabled.image.getPixelAt (plate.x, plate.y).getAlpha(), 0.45 * 255, 4.0);
        }
        else
        {
            EXPECT_EQ (disabled.image.getPixelAt (plate.x, plate.y), enabled.image.getPixelAt (plate.x, plate.y));
        }

        ASSERT_EQ (enabled.texts.size(), 1u);
        EXPECT_EQ (enabled.texts[0].text, "NEXT");
        EXPECT_NEAR (enabled.texts[0].box.getCentreX(), 75.0f, 1.0f);
    }
}

TEST (SetupButton, WithADescriptionTheTitleSitsAboveIt)
{
    Button button ("REPAIR", false);
    button.description = "Install every file again, in the same folders.";
    button.setBounds (0, 0, 244, 56);
    const auto rendering = ui::test::renderComponent (button, 1.0f);

    ASSERT_EQ (rendering.texts.size(), 1u); // the description goes through the framework's text call
    const auto& title = rendering.texts[0];
    EXPECT_EQ (title.text, "REPAIR");
    EXPECT_TRUE (title.fits);
    EXPECT_NEAR (title.box.getX(), 1.0f + 16.0f, 1.5f); // side inset min (0.12 w, 16)
    EXPECT_LT (title.box.getBottom(), 1.0f + 0.55f * 54.0f + 1.0f);
}

TEST (SetupCheck, ATickLightsTheInnerSquare)
{
    Check check ("Desktop shortcut");
    check.setBounds (0, 0, 300, 28);
    const auto off = ui::test::renderComponent (check, 1.0f);
    check.setToggleState (true, juce::dontSendNotification);
    const auto on = ui::test::renderComponent (check, 1.0f);

    // Box at ((28 - 17) / 2, (28 - 17) / 2), inner square 4 units inside it, 9 wide.
    const auto centre = on.image.getPixelAt (5 + 4 + 4, 5 + 4 + 4);
    EXPECT_EQ (centre, juce::Colour (0xffffa21f));
    EXPECT_EQ (off.image.getPixelAt (13, 13), juce::Colour (0xff0d0e10));
}
} // namespace qln::setup
