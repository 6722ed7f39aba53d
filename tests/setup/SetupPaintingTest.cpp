/*
 * Checks what the setup component draws: widget bounds, the cached panel texture, each page's
 * titles and step marker, the space and progress figures, and a snapshot of every page.
 * ui::test::renderComponent paints a component at a given scale and returns the image along with
 * the text runs drawn. Tests therefore look for strings with findText and sample pixels with
 * isAmber. The pure text helpers of SetupComponent are checked without rendering.
 */
#include "SetupTesting.h"

#include "ui/harness/Snapshots.h"

#include <algorithm>

namespace qln::setup
{
namespace
{
// A null result from findText means the string was not among the drawn text runs.
bool hasText (const ui::test::Rendering& rendering, const juce::String& text)
{
    return ui::test::findText (rendering.texts, text) != nullptr;
}

/** True when the pixel is close to the accent's hue: the current step's dot. */
bool isAmber (juce::Colour colour)
{
    // A range rather than one exact colour, so the check does not hinge on the precise shade at
    // the sampled pixel.
    return colour.getRed() > 200 && colour.getGreen() > 120 && colour.getGreen() < 200 && colour.getBlue() < 90;
}

// The names showPageByName accepts, one per page, used to snapshot every page.
const char* const pageNames[] = { "welcome", "licence", "options", "progress", "done", "maintenance", "reset", "move",
    "uninstall", "error" };
} // namespace

using SetupPainting = test::SetupFixture;

TEST_F (SetupPainting, WidgetsSitWhereTheLayoutPutsThem)
{
    auto& setup = makeComponent();
    // Taken from a fresh component with nothing installed. Widgets hold their bounds while hidden,
    // so every page's controls can be checked here at once.
    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
        { &setup.closeButton, { 754, 10, 36, 30 } },
        { &setup.nextButton, { 610, 446, 150, 44 } },
        { &setup.backButton, { 480, 446, 120, 44 } },
        { &setup.cancelButton, { 260, 446, 120, 44 } },
        { &setup.manualButton, { 260, 446, 200, 44 } },
        { &setup.licenceText, { 260, 94, 500, 298 } },
        { &setup.acceptCheck, { 260, 404, 500, 28 } },
        { &setup.appDirRow, { 260, 94, 500, 54 } },
        { &setup.vst3DirRow, { 260, 160, 500, 54 } },
        { &setup.standaloneCheck, { 260, 270, 500, 28 } },
        { &setup.startMenuCheck, { 260, 298, 500, 28 } },
        { &setup.desktopCheck, { 260, 326, 500, 28 } },
        { &setup.repairButton, { 260, 160, 244, 56 } }, // nothing installed: UPDATE is hidden
        { &setup.resetButton, { 516, 160, 244, 56 } },
        { &setup.moveButton, { 260, 228, 244, 56 } },
        { &setup.uninstallButton, { 516, 228, 244, 56 } },
        { &setup.audioSettingsCheck, { 260, 164, 500, 28 } },
        { &setup.updateRemindersCheck, { 260, 198, 500, 28 } },
        { &setup.userDataCheck, { 260, 214, 500, 28 } },
    };

    for (const auto& [child, bounds] : expected)
        EXPECT_EQ (child->getBounds(), bounds) << child->getName() << " " << child->getBounds().toString();

    // With UPDATE shown, it spans both columns (500 wide) in the first row, and the four other
    // buttons move down one 66-unit row.
    setup.showPageByName ("maintenance"); // sample version 0.2.3: UPDATE offered
    EXPECT_EQ (setup.updateButton.getBounds(), juce::Rectangle<int> (260, 160, 500, 56));
    EXPECT_EQ (setup.repairButton.getBounds(), juce::Rectangle<int> (260, 226, 244, 56));
    EXPECT_EQ (setup.uninstallButton.getBounds(), juce::Rectangle<int> (516, 294, 244, 56));

    // Row children are placed relative to the row: a 388-unit editor, an 8-unit gap, then the
    // 104-unit browse button, filling 500.
    EXPECT_EQ (setup.appDirRow.browseButton.getBounds(), juce::Rectangle<int> (396, 20, 104, 34));
    EXPECT_EQ (setup.appDirRow.editor.getBounds(), juce::Rectangle<int> (0, 20, 388, 31));
}

TEST_F (SetupPainting, ThePanelTextureIsTheSameAtEveryStartAndFollowsThePixelScale)
{
    auto& first = makeComponent();
    ui::test::renderComponent (first, 1.0f);
    const auto firstPanel = first.getPanelImage();
    ASSERT_EQ (firstPanel.getWidth(), 220);
    ASSERT_EQ (firstPanel.getHeight(), 520);

    // An independently built component must give the same texture pixel for pixel, so nothing in
    // it varies from one start to the next.
    SetupComponent second (engine, [] {});
    ui::test::renderComponent (second, 1.0f);
    const auto& secondPanel = second.getPanelImage();

    bool identical = true;
    for (int y = 0; y < firstPanel.getHeight() && identical; ++y)
        for (int x = 0; x < firstPanel.getWidth() && identical; ++x)
            identical = firstPanel.getPixelAt (x, y) == secondPanel.getPixelAt (x, y);
    EXPECT_TRUE (identical);

    // Another paint at the same scale reuses the texture; a new scale renders it at that scale.
    ui::test::renderComponent (first, 1.005f);
    EXPECT_TRUE (first.getPanelImage() == firstPanel);
    const auto atOneAndAHalf = ui::test::renderComponent (first, 1.5f);
    EXPECT_EQ (first.getPanelImage().getWidth(), 330);
    EXPECT_EQ (first.getPanelImage().getHeight(), 780);
    EXPECT_EQ (atOneAndAHalf.image.getWidth(), 1200);
}

TEST_F (SetupPainting, TitlesStepsAndPanelTextsAreDrawnAsTextLines)
{
    struct Case
    {
        const char* page;
        const char* title;
        const char* currentStep;
    };
    // Maintenance pages have their own step list, so reset, move and uninstall all mark step 02.
    // The error page with nothing installed marks the install road's last step.
    const Case cases[] = {
        { "welcome", "QUILLON", "01  WELCOME" }, { "licence", "LICENCE AGREEMENT", "02  LICENCE" },
        { "options", "WHERE TO INSTALL", "03  LOCATION" }, { "progress", "WORKING", "04  INSTALL" },
        { "done", "DONE", "05  DONE" }, { "maintenance", "ALREADY INSTALLED", "01  INSTALLED" },
        { "reset", "RESET TO DEFAULTS", "02  CHOOSE" }, { "move", "CHANGE LOCATION", "02  CHOOSE" },
        { "uninstall", "UNINSTALL", "02  CHOOSE" },
        { "error", "THAT DID NOT WORK", "05  DONE" }, // nothing installed: the install steps,
    };

    for (const auto& c : cases)
    {
        SetupComponent setup (engine, [] {});
        setup.showPageByName (c.page);
        const auto rendering = ui::test::renderComponent (setup, 1.0f);

        for (const auto* text : { c.title, c.currentStep, "norvo.", "MODEL QLN-1", "QUIL", "LON",
                 "A VOCAL PROCESSOR BY norvo.", "SETUP 1.1.0" })
            EXPECT_TRUE (hasText (rendering, text)) << c.page << ": " << text;

        // Each drawn run must report that it fits, on every page.
        for (const auto& drawn : rendering.texts)
            EXPECT_TRUE (drawn.fits) << c.page << ": " << drawn.text;

        // The current step's dot is amber: steps are 32 units apart from y 178.
        const auto* step = ui::test::findText (rendering.texts, c.currentStep);
        ASSERT_NE (step, nullptr) << c.page;
        // The step number's second character gives the index. For "03  LOCATION" the index is 2,
        // so the dot is sampled at x 34, y 178 + 64 + 9 = 251.
        const auto index = c.currentStep[1] - '1';
        EXPECT_TRUE (isAmber (rendering.image.getPixelAt (34, 178 + 32 * index + 9))) << c.page;
    }
}

// Everything the install puts on the disk counts: the payload's files and the setup's own copy.
TEST_F (SetupPainting, TheOptionsPageNamesTheSpaceThePayloadAndTheSetupCopyNeed)
{
    // The expected size is the sum of the UTF-8 byte lengths of the test payload entries.
    juce::int64 payloadSize = 0;
    for (const auto& entry : test::payloadEntries())
        payloadSize += entry.content.getNumBytesAsUTF8();

    EXPECT_EQ (SetupComponent::payloadBytes (program), payloadSize);
    // A missing setup file yields 0 here and in spaceRequired instead of an error.
    EXPECT_EQ (SetupComponent::payloadBytes (root.folder.getChildFile ("missing")), 0);

    auto& setup = makeComponent();
    setup.show (Page::options);
    const auto rendering = ui::test::renderComponent (setup, 1.0f);
    EXPECT_EQ (SetupComponent::spaceRequired (program), payloadSize + program.getSize());
    EXPECT_EQ (SetupComponent::spaceRequired (root.folder.getChildFile ("missing")), 0);
    // spaceRequired adds the setup program's own file size to the payload, and the line uses
    // JUCE's size description.
    const auto line = "SPACE REQUIRED  " + juce::File::descriptionOfSizeInBytes (payloadSize + program.getSize());
    const auto* drawn = ui::test::findText (rendering.texts, line);
    ASSERT_NE (drawn, nullptr) << line;
    // The line must sit between 10 and 28 units below the bottom of the desktop tick box.
    EXPECT_GT (drawn->box.getY(), (float) setup.desktopCheck.getBottom() + 10.0f);
    EXPECT_LT (drawn->box.getBottom(), (float) setup.desktopCheck.getBottom() + 28.0f);

    // A fixed sample of the format: 23863458 bytes show as 22.8 MB, so a megabyte here is 1024 *
    // 1024 bytes.
    EXPECT_EQ ("SPACE REQUIRED  " + juce::File::descriptionOfSizeInBytes (23863458), "SPACE REQUIRED  22.8 MB");
}

TEST (SetupPageLines, ProgressMaintenanceAndUninstallLines)
{
    const juce::String item = "VST3/norvo Quillon.vst3/Contents/x86_64-linux/norvo Quillon.so";
    // The fraction becomes a whole percent, followed by three spaces and the item, which may be
    // empty.
    EXPECT_EQ (SetupComponent::progressLine (0.42f, item), "42 %   " + item);
    EXPECT_EQ (SetupComponent::progressLine (0.0f, {}), "0 %   ");
    // The fill is the width less 4 units, times the fraction, kept within 0 and the full fill. So
    // 496 * 0.42 = 208.32, 1.7 gives 496, -1 gives 0, and a 2-unit width would give -1 and is held
    // at 0.
    EXPECT_FLOAT_EQ (SetupComponent::progressFillWidth (500.0f, 0.42f), (500.0f - 4.0f) * 0.42f); // 208.32
    EXPECT_FLOAT_EQ (SetupComponent::progressFillWidth (500.0f, 1.7f), 496.0f);
    EXPECT_FLOAT_EQ (SetupComponent::progressFillWidth (500.0f, -1.0f), 0.0f);
    EXPECT_FLOAT_EQ (SetupComponent::progressFillWidth (2.0f, 0.5f), 0.0f);

    // Only an older installed version adds the note about the version this setup contains.
    EXPECT_EQ (SetupComponent::maintenanceVersionLine ("1.0.0"), "Version 1.0.0   -   this setup contains 1.1.0");
    EXPECT_EQ (SetupComponent::maintenanceVersionLine ("1.1.0"), "Version 1.1.0");
    EXPECT_EQ (SetupComponent::maintenanceVersionLine ("1.2.0"), "Version 1.2.0");
    EXPECT_EQ (SetupComponent::programFolderLine (juce::File ("/opt/norvo/Quillon")), "PROGRAM  /opt/norvo/Quillon");

    // The uninstall page opened with nothing installed names no version, and no gap before the full stop.
    const juce::String removes = "This removes the plug-in, the standalone app, the manual, the licences, the "
                                 "shortcuts and the menu entries of norvo Quillon";
    const juce::String untouched = ".\n\nYour recordings and projects are not touched.";
    EXPECT_EQ (SetupComponent::uninstallText ("1.0.0"), removes + " 1.0.0" + untouched);
    // An empty version drops both the version and the space before it.
    EXPECT_EQ (SetupComponent::uninstallText (""), removes + untouched);
    // The labels are padded to 9 characters so the paths line up: PROGRAM plus two spaces, VST3
    // plus five.
    EXPECT_EQ (SetupComponent::vst3FolderLine (juce::File ("/usr/lib/vst3")), "VST3     /usr/lib/vst3");
}

TEST_F (SetupPainting, TheProgressBarIsAsLongAsTheFractionSays)
{
    auto& setup = makeComponent();
    setup.showPageByName ("progress");
    const auto rendering = ui::test::renderComponent (setup, 1.0f);

    // The bar runs from x 262 for 208.32 units at row 131 (the middle of the 10-unit bar).
    EXPECT_TRUE (isAmber (rendering.image.getPixelAt (263, 131)));
    // The last fully filled pixel is at 262 + 207. The pixel at 262 + 212 lies past 208.32 units
    // and must not be amber.
    EXPECT_TRUE (isAmber (rendering.image.getPixelAt (262 + 207, 131)));
    EXPECT_FALSE (isAmber (rendering.image.getPixelAt (262 + 212, 131)));
}

TEST_F (SetupPainting, SnapshotsOfEveryPage)
{
    // The setup subfolder of the snapshot directory must exist before any snapshot is written into
    // it.
    ui::test::snapshotDirectory().getChildFile ("setup").createDirectory();

    for (const auto* name : pageNames)
    {
        SetupComponent setup (engine, [] {});
        setup.showPageByName (name);
        const auto rendering = ui::test::renderComponent (setup, 1.0f);
        EXPECT_FALSE (ui::test::isBlank (rendering.image)) << name;
        // writeSnapshot returns an empty string on success; any other string is its failure
        // message, printed with the page name.
        EXPECT_EQ (ui::test::writeSnapshot (rendering.image, juce::String ("setup/") + name), "") << name;
    }
}
} // namespace qln::setup
