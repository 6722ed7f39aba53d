#include "PresetBarTesting.h"

#include "processor/FactoryPresets.h"
#include "processor/ParameterLayout.h"
#include "processor/UserPresets.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qln::ui
{
namespace
{
using test::BarFixture;
namespace ids = parameterIds;

class PresetBarTest : public ::testing::Test, public BarFixture
{
protected:
    /** The texts the bar draws (its keys' labels included). */
    juce::StringArray drawnTexts()
    {
        juce::StringArray texts;
        for (const auto& line : test::renderComponent (*bar, 1.0f).texts)
            texts.add (line.text);
        return texts;
    }

    /** A user preset file in the preset folder as the bar writes it (name attribute, Param children). */
    juce::File writeUserFile (const juce::String& fileName, const juce::String& name, float target = -20.0f)
    {
        home.presetFolder().createDirectory();
        auto file = home.presetFolder().getChildFile (fileName + userPresetFormat::fileExtension);
        file.replaceWithText ("<QLNPreset name=\"" + name + "\"><Param id=\"target\" value=\"" + juce::String (target)
                              + "\"/></QLNPreset>");
        return file;
    }

    /** True when every character reference in `text` ("&#N;" or "&#xN;") names a character XML 1.0 allows:
        tab, line feed, carriage return, and everything from U+0020 on but the surrogates, U+FFFE and
        U+FFFF. */
    static bool referencesOnlyXmlCharacters (const juce::String& text)
    {
        for (int at = text.indexOf ("&#"); at >= 0; at = text.indexOf (at + 2, "&#"))
        {
            const auto body = text.substring (at + 2, text.indexOfChar (at, ';'));
            const auto c =
                body.startsWithIgnoreCase ("x") ? body.substring (1).getHexValue64() : body.getLargeIntValue();
            const auto allowed = c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff)
                                 || (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
            if (! allowed)
                return false;
        }
        return true;
    }

    /** Opens the name editor with SAVE, types `text` over it and answers Return. */
    void saveAs (const juce::String& text)
    {
        press ("Save");
        auto* editor = nameEditor();
        ASSERT_NE (editor, nullptr);
        editor->setText (text, false);
        editor->onReturnKey();
        qln::test::deliverPostedMessages();
    }
};

// At the faceplate's 502 x 42: keys of 32 at y 5, the name field taking what the keys leave, SAVE 40 wide.
TEST_F (PresetBarTest, LaysOutKeysAndNameBoxAtTheFaceplateSize)
{
    struct Case
    {
        const char* name;
        juce::Rectangle<int> bounds;
        const char* tooltip;
    };
    const Case cases[] = {
        { "Previous preset", { 0, 5, 32, 32 }, "Previous preset" },
        { "Next preset", { 210, 5, 32, 32 }, "Next preset" },
        { "A", { 250, 5, 32, 32 }, "Setting A (the sound you leave is kept in its slot)" },
        { "B", { 282, 5, 32, 32 }, "Setting B" },
        { "Copy to the other slot", { 314, 5, 32, 32 }, "Copy this setting to the other slot" },
        { "Undo", { 354, 5, 32, 32 }, "Undo the last knob change" },
        { "Redo", { 386, 5, 32, 32 }, "Redo" },
        { "Save", { 426, 5, 40, 32 }, "Save the current setting as a user preset" },
        { "Window size", { 470, 5, 32, 32 }, "Window size" },
    };

    ASSERT_EQ (bar->getNumChildComponents(), (int) std::size (cases));

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& c = cases[i];
        EXPECT_EQ (bar->getChildComponent (i)->getName(), c.name) << "child order is the table's order";
        EXPECT_EQ (key (c.name).getBounds(), c.bounds) << c.name;
        EXPECT_EQ (key (c.name).getTooltip(), c.tooltip) << c.name;
        EXPECT_EQ (key (c.name).getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor)) << c.name;
    }

    EXPECT_EQ (bar->getNameBox(), juce::Rectangle<int> (34, 3, 174, 36));
    EXPECT_EQ (key ("A").label, "A");
    EXPECT_EQ (key ("Save").label, "SAVE");
    EXPECT_FALSE (key ("Save").glyph);
    EXPECT_TRUE (key ("Undo").glyph);

    press ("Save");
    ASSERT_NE (nameEditor(), nullptr);
    EXPECT_EQ (nameEditor()->getBounds(), juce::Rectangle<int> (36, 5, 170, 32)) << "nameBox reduced by 2";

    bar->setSize (600, 42);
    EXPECT_EQ (bar->getNameBox().getWidth(), 174 + 98) << "only the name field grows";
    EXPECT_EQ (nameEditor()->getBounds(), bar->getNameBox().reduced (2));
}

// Switching keeps the sound being left in its slot and brings back the other; pressing the lit key again
// changes nothing; copying fills the other slot without switching.
TEST_F (PresetBarTest, SlotKeysKeepTheSoundBeingLeft)
{
    const auto initial = manager().captureValues();
    bar->refresh();
    EXPECT_TRUE (key ("A").lit);
    EXPECT_FALSE (key ("B").lit);

    setPlain (ids::target, -20.0f);
    press ("B");
    EXPECT_EQ (manager().getAbSlot(), 1);
    EXPECT_FLOAT_EQ (plain (ids::target), -18.0f) << "B still holds the initial sound";
    EXPECT_TRUE (PresetManager::valuesMatch (manager().getSlot (1), initial));
    EXPECT_FLOAT_EQ (manager().getSlot (0)[0], qln::test::parameter (*processor, ids::target).convertTo0to1 (-20.0f));
    EXPECT_TRUE (key ("B").lit);
    EXPECT_FALSE (key ("A").lit);

    setPlain (ids::target, -25.0f);
    press ("B"); // already B: nothing is stored, nothing applied
    EXPECT_TRUE (PresetManager::valuesMatch (manager().getSlot (1), initial));
    EXPECT_FLOAT_EQ (plain (ids::target), -25.0f);

    press ("A");
    EXPECT_FLOAT_EQ (plain (ids::target), -20.0f);
    press ("B");
    EXPECT_FLOAT_EQ (plain (ids::target), -25.0f) << "the sound left in B came back";

    setPlain (ids::range, 3.0f);
    press ("Copy to the other slot");
    EXPECT_EQ (manager().getAbSlot(), 1) << "copying never switches";
    EXPECT_TRUE (key ("B").lit);
    press ("A");
    EXPECT_FLOAT_EQ (plain (ids::target), -25.0f);
    EXPECT_FLOAT_EQ (plain (ids::range), 3.0f);
}

// Undo and redo walk the history the processor's timer recorded; the ends disable their keys, and the
// restored entry is what the capture waits on, so it does not become a new step.
TEST_F (PresetBarTest, UndoAndRedoWalkTheRecordedHistory)
{
    recordUndoStep();
    setPlain (ids::target, -20.0f);
    recordUndoStep();
    setPlain (ids::target, -22.0f);
    recordUndoStep();
    ASSERT_EQ (manager().getUndoHistory().history.size(), 3u);

    bar->refresh();
    EXPECT_TRUE (key ("Undo").isEnabled());
    EXPECT_FALSE (key ("Redo").isEnabled());

    press ("Undo");
    EXPECT_FLOAT_EQ (plain (ids::target), -20.0f);
    const auto afterUndo = manager().getUndoHistory();
    EXPECT_EQ (afterUndo.historyIndex, 1);
    EXPECT_TRUE (PresetManager::valuesMatch (afterUndo.pendingValues, afterUndo.history[1]));
    EXPECT_EQ (afterUndo.pendingTime, -1.0);
    EXPECT_TRUE (key ("Redo").isEnabled());

    press ("Undo");
    EXPECT_FLOAT_EQ (plain (ids::target), -18.0f);
    EXPECT_FALSE (key ("Undo").isEnabled());
    press ("Undo"); // disabled: nothing happens
    EXPECT_EQ (manager().getUndoHistory().historyIndex, 0);

    recordUndoStep();
    EXPECT_EQ (manager().getUndoHistory().history.size(), 3u) << "an undo is no new step; redo stays possible";

    press ("Redo");
    press ("Redo");
    EXPECT_FLOAT_EQ (plain (ids::target), -22.0f);
    EXPECT_EQ (manager().getUndoHistory().historyIndex, 2);
    EXPECT_FALSE (key ("Redo").isEnabled());
    EXPECT_TRUE (key ("Undo").isEnabled());
}

TEST_F (PresetBarTest, PreviousAndNextStepThroughThePresets)
{
    press ("Next preset");
    EXPECT_EQ (manager().getCurrentName(), "Transparent");
    press ("Previous preset");
    press ("Previous preset");
    EXPECT_EQ (manager().getCurrentName(), "Live Safe (Low Latency)") << "wraps to the last entry";
}

// The name field shows the manager's name with its category tag ("BASIC" for the empty category, none
// for a name no preset has) and " *" while the values differ from the clean ones.
TEST_F (PresetBarTest, ShowsNameTagAndModifiedMarker)
{
    auto texts = drawnTexts();
    EXPECT_TRUE (texts.contains ("BASIC"));
    EXPECT_TRUE (texts.contains ("Default"));

    setPlain (ids::target, -20.0f);
    bar->refresh();
    texts = drawnTexts();
    EXPECT_TRUE (texts.contains ("Default *"));

    for (const auto& preset : factoryPresets())
        if (preset.name == "Trap Lead")
            manager().loadPreset (preset);

    bar->refresh();
    texts = drawnTexts();
    EXPECT_TRUE (texts.contains ("Trap"));
    EXPECT_TRUE (texts.contains ("Trap Lead")) << "loading makes the values clean";

    setPlain (ids::range, 2.0f);
    bar->refresh();
    const auto tagged = test::renderComponent (*bar, 2.0f);
    EXPECT_EQ (test::writeSnapshot (tagged.image, "PresetBar-tagged"), juce::String());
    juce::Rectangle<float> tagBox, nameBox;

    for (const auto& line : tagged.texts)
    {
        EXPECT_TRUE (line.fits) << line.text;
        if (line.text == "Trap")
            tagBox = line.box;
        if (line.text == "Trap Lead *")
            nameBox = line.box;
    }

    ASSERT_FALSE (tagBox.isEmpty());
    ASSERT_FALSE (nameBox.isEmpty());
    EXPECT_LE (tagBox.getRight(), nameBox.getX()) << "the tag comes first";
    EXPECT_TRUE (bar->getNameBox().toFloat().contains (tagBox.getUnion (nameBox)));

    manager().setCurrentName ("Not a preset");
    bar->refresh();
    texts = drawnTexts();
    EXPECT_TRUE (texts.contains ("Not a preset *")) << "still modified against the clean values";
    EXPECT_FALSE (texts.contains ("Trap"));
    EXPECT_FALSE (texts.contains ("BASIC"));

    auto image = test::renderComponent (*bar, 2.0f).image;
    EXPECT_EQ (test::writeSnapshot (image, "PresetBar"), juce::String());
}

// Every factory preset's name fits the name field with its tag, also marked modified: the longest one,
// "Live Safe (Low Latency) *", was cut.
TEST_F (PresetBarTest, EveryFactoryNameFitsAlsoWhenModified)
{
    for (const auto& preset : factoryPresets())
    {
        manager().loadPreset (preset);
        setPlain (ids::range, plain (ids::range) > 9.0f ? 3.0f : 12.0f);
        bar->refresh();

        const auto rendering = test::renderComponent (*bar, 1.0f);
        const auto name = preset.name + " *";
        bool drawn = false;

        for (const auto& line : rendering.texts)
        {
            EXPECT_TRUE (line.fits) << line.text;
            drawn = drawn || line.text == name;
        }

        EXPECT_TRUE (drawn) << name;

        if (preset.name == "Live Safe (Low Latency)")
        {
            EXPECT_EQ (test::writeSnapshot (test::renderComponent (*bar, 2.0f).image, "PresetBar-longest-modified"),
                juce::String());
        }
    }
}

// Only the name field is repainted when the name or the marker changes; a refresh with nothing new
// repaints nothing.
TEST_F (PresetBarTest, RefreshRepaintsOnlyWhatChanged)
{
    bar->setVisible (true);
    const auto repaints = test::countRepaints (*bar);
    bar->refresh();
    EXPECT_EQ (*repaints, 0);

    setPlain (ids::target, -20.0f);
    bar->refresh();
    EXPECT_EQ (*repaints, 1);
    bar->refresh();
    EXPECT_EQ (*repaints, 1);
    test::stopCounting (*bar);
}

/** A flat description of a menu: one line per item, submenus indented. */
juce::StringArray describe (const juce::PopupMenu& menu, const juce::String& indent = {})
{
    juce::StringArray lines;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
            lines.add (indent + "---");
        else if (item.isSectionHeader)
            lines.add (indent + "[" + item.text + "]");
        else if (item.subMenu != nullptr)
        {
            lines.add (indent + item.text + " >");
            lines.addArray (describe (*item.subMenu, indent + "  "));
        }
        else
            lines.add (indent + item.text + " #" + juce::String (item.itemID) + (item.isTicked ? " ticked" : "")
                       + (item.isEnabled ? "" : " disabled"));
    }

    return lines;
}

TEST_F (PresetBarTest, PresetMenuWithoutUserPresets)
{
    const juce::StringArray expected {
        "[Factory presets]",
        "Default #1 ticked",
        "Transparent #2",
        "Trap >",
        "  Trap Lead #3",
        "  Trap Melodic #4",
        "  Trap Adlibs #5",
        "Rap >",
        "  Rap Verse #6",
        "  Rap Double / Backs #7",
        "Hip Hop >",
        "  Hip Hop Boom Bap #8",
        "Pop >",
        "  Pop Lead #9",
        "  Pop Ballad #10",
        "Chain >",
        "  Into FET Comp #11",
        "  Into Opto Comp #12",
        "Live >",
        "  Live Safe (Low Latency) #13",
        "---",
        "[User presets]",
        "(none yet: SAVE stores one) #-100 disabled",
        "---",
        "Save current as... #-1",
        "Delete (user presets only) #-2 disabled",
        "Open the preset folder #-3",
    };

    const auto shown = bar->buildPresetMenu();
    EXPECT_EQ (describe (shown.menu), expected);
    EXPECT_EQ (shown.presets.size(), factoryPresets().size());
    EXPECT_FALSE (shown.currentUserPreset.has_value());
}

// A user file named like a factory preset is ticked with the factory item, and the last user match is the
// one offered for deletion.
TEST_F (PresetBarTest, PresetMenuWithUserPresets)
{
    writeUserFile ("Mine", "Mine");
    writeUserFile ("a-default", "Default");
    const auto last = writeUserFile ("b-default", "Default");

    const auto shown = bar->buildPresetMenu();
    const auto lines = describe (shown.menu);
    const auto user = lines.indexOf ("User >");
    ASSERT_GE (user, 0) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines[user + 1], "  Default #14 ticked");
    EXPECT_EQ (lines[user + 2], "  Default #15 ticked");
    EXPECT_EQ (lines[user + 3], "  Mine #16");
    EXPECT_TRUE (lines.contains ("Default #1 ticked"));
    EXPECT_TRUE (lines.contains ("Delete \"Default\" #-2"));
    EXPECT_FALSE (lines.contains ("(none yet: SAVE stores one) #-100 disabled"));

    ASSERT_TRUE (shown.currentUserPreset.has_value());
    EXPECT_EQ (shown.currentUserPreset->file, last);
}

// The answer is resolved against the list the menu showed: a file removed while the menu was open loads
// nothing (not the preset that moved into its place), and one added meanwhile shifts nothing.
TEST_F (PresetBarTest, MenuAnswerLoadsTheEntryTheMenuShowed)
{
    writeUserFile ("Alpha", "Alpha", -30.0f);
    const auto beta = writeUserFile ("Beta", "Beta", -31.0f);
    writeUserFile ("Gamma", "Gamma", -32.0f);
    const auto shown = bar->buildPresetMenu();
    const auto idOf = [&] (const juce::String& name)
    {
        for (std::size_t i = 0; i < shown.presets.size(); ++i)
            if (shown.presets[i].name == name)
                return (int) i + 1;
        return 0;
    };

    ASSERT_TRUE (beta.deleteFile());
    writeUserFile ("Aardvark", "Aardvark", -33.0f);

    bar->handlePresetMenuResult (idOf ("Beta"), shown);
    EXPECT_EQ (manager().getCurrentName(), "Default");
    EXPECT_FLOAT_EQ (plain (ids::target), -18.0f);

    bar->handlePresetMenuResult (idOf ("Gamma"), shown);
    EXPECT_EQ (manager().getCurrentName(), "Gamma");
    EXPECT_FLOAT_EQ (plain (ids::target), -32.0f);

    bar->handlePresetMenuResult (idOf ("Transparent"), shown);
    EXPECT_EQ (manager().getCurrentName(), "Transparent");

    bar->handlePresetMenuResult (0, shown);                              // dismissed
    bar->handlePresetMenuResult ((int) shown.presets.size() + 1, shown); // no such entry
    EXPECT_EQ (manager().getCurrentName(), "Transparent");
    EXPECT_TRUE (drawnTexts().contains ("Transparent")) << "every answer refreshes the bar";
}

TEST_F (PresetBarTest, MenuSaveItemOpensTheNameEditor)
{
    const auto shown = bar->buildPresetMenu();
    bar->handlePresetMenuResult (PresetBar::saveItem, shown);
    EXPECT_NE (nameEditor(), nullptr);
}

// Opening the preset folder when a file stands in its place opens nothing, reports nothing and leaves the
// file alone.
TEST_F (PresetBarTest, OpeningABlockedPresetFolderDoesNothing)
{
    const auto blocker = qln::test::TestRoot::makeFile (home.presetFolder(), "not a folder");
    const auto shown = bar->buildPresetMenu();
    bar->handlePresetMenuResult (PresetBar::openFolderItem, shown);
    EXPECT_TRUE (blocker.existsAsFile());
    EXPECT_EQ (blocker.loadFileAsString(), "not a folder");
}

// The editor opens with the current name, all selected; with "Default" it opens empty.
TEST_F (PresetBarTest, NameEditorStartsWithTheCurrentName)
{
    press ("Save");
    ASSERT_NE (nameEditor(), nullptr);
    EXPECT_EQ (nameEditor()->getText(), "");
    EXPECT_EQ (nameEditor()->getTextToShowWhenEmpty(), "preset name, Enter = save, Esc = cancel");
    EXPECT_FALSE (drawnTexts().contains ("BASIC")) << "while editing the field draws only its box";
    EXPECT_EQ (test::writeSnapshot (test::renderComponent (*bar, 2.0f).image, "PresetBar-editing"), juce::String());

    manager().setCurrentName ("Lead Take 3");
    press ("Save"); // a second SAVE replaces the editor
    ASSERT_NE (nameEditor(), nullptr);
    EXPECT_EQ (nameEditor()->getText(), "Lead Take 3");
    EXPECT_EQ (nameEditor()->getHighlightedRegion(), juce::Range<int> (0, 11));
    EXPECT_EQ (bar->getNumChildComponents(), 10) << "one editor at a time";
}

// Return with a blank name and Escape both close the editor without writing anything.
TEST_F (PresetBarTest, BlankNameAndEscapeCloseSilently)
{
    press ("Save");
    nameEditor()->setText ("   ", false);
    nameEditor()->onReturnKey();
    EXPECT_FALSE (nameEditor()->isVisible()) << "hidden at once, deleted on a later turn of the loop";
    qln::test::deliverPostedMessages();
    EXPECT_EQ (nameEditor(), nullptr);

    press ("Save");
    nameEditor()->setText ("Something", false);
    nameEditor()->onEscapeKey();
    qln::test::deliverPostedMessages();
    EXPECT_EQ (nameEditor(), nullptr);

    EXPECT_FALSE (home.presetFolder().exists());
    EXPECT_EQ (manager().getCurrentName(), "Default");
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0) << "no message";
}

// The posted deletion of a closed editor must not take a new one that SAVE opened in the meantime.
TEST_F (PresetBarTest, PostedDeletionSparesANewEditor)
{
    press ("Save");
    nameEditor()->onEscapeKey();
    bar->handlePresetMenuResult (PresetBar::saveItem, bar->buildPresetMenu());
    auto* fresh = nameEditor();
    ASSERT_NE (fresh, nullptr);
    qln::test::deliverPostedMessages();
    EXPECT_EQ (nameEditor(), fresh);
    EXPECT_TRUE (fresh->isVisible());
}

// The typed name becomes a file name without the characters the framework's legal file names drop,
// trimmed; the "name" attribute keeps the trimmed name as typed.
TEST_F (PresetBarTest, NameToFileName)
{
    struct Case
    {
        const char* typed;
        const char* fileName;
        const char* storedName;
    };
    const Case cases[] = {
        { "Vox: Lead/2", "Vox Lead2.qlnpreset", "Vox: Lead/2" },
        { "  Lead Vox  ", "Lead Vox.qlnpreset", "Lead Vox" },
        { "a:b", "ab.qlnpreset", "a:b" },
        { "ab", "ab.qlnpreset", "ab" },                     // shares a:b's file: the later save wins
        { "..\\..\\up", "....up.qlnpreset", "..\\..\\up" }, // never outside the folder
        { "Défaut*?", "Défaut.qlnpreset", "Défaut*?" },
    };

    for (const auto& c : cases)
    {
        saveAs (juce::CharPointer_UTF8 (c.typed));
        const auto file = home.presetFolder().getChildFile (juce::CharPointer_UTF8 (c.fileName));
        ASSERT_TRUE (file.existsAsFile()) << c.typed;
        const auto preset = readUserPreset (file);
        ASSERT_TRUE (preset.has_value()) << c.typed;
        EXPECT_EQ (preset->name, juce::String (juce::CharPointer_UTF8 (c.storedName))) << c.typed;
        EXPECT_EQ (manager().getCurrentName(), preset->name) << c.typed;
    }

    const auto files = home.presetFolder().findChildFiles (juce::File::findFilesAndDirectories, false);
    EXPECT_EQ (files.size(), 5) << "a:b and ab share one file, and no temporary file is left behind";
}

// What is saved is always listed under the name the bar shows: a name longer than the reader keeps is
// cut (a pasted megabyte too), control characters are left out (they make no well-formed XML), and a
// long name of multi-byte characters gets a file name within the 255 bytes a file name may take.
TEST_F (PresetBarTest, EveryNameSavedIsListedAsTyped)
{
    const juce::String mic = juce::String::charToString ((juce::juce_wchar) 0x1f3a4); // four bytes in UTF-8
    const auto repeat = [] (juce::StringRef text, int times) { return juce::String::repeatedString (text, times); };
    const auto longName = repeat ("Lead ", 60) + "end"; // 303 characters
    const auto pasted = repeat ("Lead vocal ", 100000); // 1.1 million characters

    struct Case
    {
        juce::String typed;
        juce::String saved;
        const char* why;
    };
    const Case cases[] = {
        { longName, longName.substring (0, Preset::maxNameLength).trimEnd(), "cut to what the reader keeps" },
        { pasted, pasted.substring (0, Preset::maxNameLength), "a pasted megabyte" },
        { "  " + repeat ("x", 300), repeat ("x", Preset::maxNameLength), "leading blanks do not count" },
        { juce::String ("Lead") + juce::String::charToString (1) + "Vox", "LeadVox", "U+0001" },
        { juce::String ("Tab\there,\r\nnew line") + juce::String::charToString (0x7f), "Tabhere,new line",
            "tab, line ends and DEL" },
        { juce::String::charToString (0x85) + " Soft " + juce::String::charToString (0x9f), "Soft",
            "C1 controls, then trimmed" },
        { repeat (mic, 60), repeat (mic, 60), "60 emoji: the temporary file's name stays short" },
        { repeat (mic, 100), repeat (mic, 100), "100 emoji: the file name is cut to 255 bytes" },
    };

    for (const auto& c : cases)
    {
        home.presetFolder().deleteRecursively();
        saveAs (c.typed);
        EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0) << c.why << ": no failure message";
        EXPECT_EQ (manager().getCurrentName(), c.saved) << c.why;

        const auto files = home.presetFolder().findChildFiles (juce::File::findFilesAndDirectories, false);
        ASSERT_EQ (files.size(), 1) << c.why << ": the preset and no temporary file";
        EXPECT_LE ((int) files[0].getFileName().getNumBytesAsUTF8(), 255) << c.why;
        EXPECT_LT (files[0].getSize(), userPresetFormat::maxFileBytes) << c.why;

        EXPECT_TRUE (referencesOnlyXmlCharacters (files[0].loadFileAsString()))
            << c.why << ": nothing a strict XML reader refuses";

        const auto shown = bar->buildPresetMenu();
        ASSERT_TRUE (shown.currentUserPreset.has_value()) << c.why << ": listed, ticked and deletable";
        EXPECT_EQ (shown.currentUserPreset->name, c.saved) << c.why;
        EXPECT_EQ (shown.currentUserPreset->file, files[0]) << c.why;

        bar->refresh();
        const auto texts = drawnTexts();
        EXPECT_TRUE (texts.contains ("User")) << c.why << ": tagged as a user preset";
    }

    // The file name is the name cut where its bytes run out, on a whole character.
    home.presetFolder().deleteRecursively();
    saveAs (repeat (mic, 100));
    const auto files = home.presetFolder().findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0].getFileName(), repeat (mic, 61) + ".qlnpreset"); // 244 + 10 bytes
}

// Saving over an existing user preset replaces its file without asking.
TEST_F (PresetBarTest, SavingUnderAnExistingNameReplacesTheFile)
{
    const auto file = writeUserFile ("Take", "Take", -30.0f);
    setPlain (ids::target, -12.0f);
    saveAs ("Take");
    const auto preset = readUserPreset (file);
    ASSERT_TRUE (preset.has_value());
    ASSERT_FALSE (preset->values.empty());
    EXPECT_EQ (preset->values[0].first, "target");
    EXPECT_FLOAT_EQ (preset->values[0].second, -12.0f);
    EXPECT_EQ (preset->values.size(), 20u);
}

// The file, byte for byte: declaration, blank line, CR LF throughout, 20 "Param" in layout order with plain
// values in the framework's double form. Read back and loaded, it gives every value again.
TEST_F (PresetBarTest, SavedFileMatchesTheFormatAndLoadsBack)
{
    setPlain (ids::range, 6.5f);
    setPlain (ids::speed, 33.3f);
    setPlain (ids::mode, 1.0f);
    setPlain (ids::compThreshold, -0.3f);
    setPlain (ids::character, 0.3f);
    setPlain (ids::characterType, 2.0f);
    setPlain (ids::input, -3.7f);
    setPlain (ids::zone, 1.0f);
    setPlain (ids::zoneLow, 250.0f);
    setPlain (ids::bypass, 1.0f);
    const auto saved = manager().captureValues();

    saveAs ("Vocal Check");

    const auto file = home.presetFolder().getChildFile ("Vocal Check.qlnpreset");
    juce::MemoryBlock actual, expected;
    ASSERT_TRUE (file.loadFileAsData (actual));
    const auto expectedFile = juce::File (QLN_SOURCE_DIR).getChildFile ("tests/processor/data/Vocal Check.qlnpreset");
    ASSERT_TRUE (expectedFile.loadFileAsData (expected));
    EXPECT_EQ (actual.toString(), expected.toString());

    manager().loadPreset (factoryPresets().front());
    ASSERT_FALSE (PresetManager::valuesMatch (manager().captureValues(), saved));

    const auto preset = readUserPreset (file);
    ASSERT_TRUE (preset.has_value());
    manager().loadPreset (*preset);
    EXPECT_EQ (manager().captureValues(), saved) << "every value exactly as saved";
    EXPECT_FLOAT_EQ (plain (ids::bypass), 1.0f) << "bypass is no part of a preset";
}

// A preset file written by this version, read by the preset reader and saved again, comes back byte for
// byte: the reader's numbers are the writer's.
TEST_F (PresetBarTest, AReadPresetSavesBackByteForByte)
{
    const auto expectedFile = juce::File (QLN_SOURCE_DIR).getChildFile ("tests/processor/data/Vocal Check.qlnpreset");
    const auto preset = readUserPreset (expectedFile);
    ASSERT_TRUE (preset.has_value());
    manager().loadPreset (factoryPresets().front());
    manager().loadPreset (*preset);

    saveAs (preset->name);

    juce::MemoryBlock actual, expected;
    ASSERT_TRUE (home.presetFolder().getChildFile ("Vocal Check.qlnpreset").loadFileAsData (actual));
    ASSERT_TRUE (expectedFile.loadFileAsData (expected));
    EXPECT_EQ (actual, expected);
}

// A control character typed or pasted into the name is left out of the file, which then loads: the
// framework's writer would write it as a reference no conforming reader accepts.
TEST_F (PresetBarTest, ANameWithControlCharactersSavesAsAPresetThatLoads)
{
    saveAs ("Vox" + juce::String::charToString (1) + "Lead");

    const auto file = home.presetFolder().getChildFile ("VoxLead.qlnpreset");
    ASSERT_TRUE (file.existsAsFile());
    const auto preset = readUserPreset (file);
    ASSERT_TRUE (preset.has_value());
    EXPECT_EQ (preset->name, "VoxLead");
}

// Saving sets the name and the clean values and nothing else: the values, the slots and the undo
// history stay; the bar shows the new name, unmodified, tagged "User".
TEST_F (PresetBarTest, SavingMarksTheValuesCleanAndTouchesNothingElse)
{
    recordUndoStep();
    setPlain (ids::target, -21.0f);
    recordUndoStep();
    press ("Copy to the other slot");
    setPlain (ids::range, 4.0f);
    const auto values = manager().captureValues();
    const auto slotA = manager().getSlot (0), slotB = manager().getSlot (1);
    const auto history = manager().getUndoHistory();
    ASSERT_TRUE (drawnTexts().contains ("Default *"));

    saveAs ("My Lead");

    EXPECT_EQ (manager().getCurrentName(), "My Lead");
    EXPECT_EQ (manager().captureValues(), values);
    EXPECT_EQ (manager().getCleanValues(), values);
    EXPECT_EQ (manager().getSlot (0), slotA);
    EXPECT_EQ (manager().getSlot (1), slotB);
    EXPECT_EQ (manager().getAbSlot(), 0);
    EXPECT_EQ (manager().getUndoHistory().history, history.history);
    EXPECT_EQ (manager().getUndoHistory().historyIndex, history.historyIndex);

    const auto texts = drawnTexts();
    EXPECT_TRUE (texts.contains ("User"));
    EXPECT_TRUE (texts.contains ("My Lead"));
}
} // namespace
} // namespace qln::ui
