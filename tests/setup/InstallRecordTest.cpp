#include "setup/Engine.h"

#include "support/StringPool.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <tuple>

namespace qln::setup
{
namespace
{
const juce::StringArray appFiles { "EULA.txt", "norvo Quillon", "licenses/JUCE licence.txt",
    "Manual/norvo Quillon - User Manual.pdf", "norvo Quillon Setup" };
const juce::StringArray vst3Files { "norvo Quillon.vst3/Contents/Resources/moduleinfo.json",
    "norvo Quillon.vst3/Contents/x86_64-linux/norvo Quillon.so" };

class InstallRecord : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (options.appDir.createDirectory().wasOk());
        ASSERT_TRUE (options.vst3Dir.createDirectory().wasOk());
    }

    /** The registry as an installation leaves it, for the record to be found. */
    void registerInstallation() { engine.writeRegistry (options, 0); }

    void writeRecord (const juce::String& text)
    {
        test::TestRoot::makeFile (Engine::manifestFile (options.appDir), text);
    }

    test::TestRoot root;
    Engine engine { root.folder };
    Options options = engine.defaultOptions();
};
} // namespace

// The framework's default text format: declaration, an empty line, CR LF line ends, attributes wrapped
// once a line has passed 60 columns, continuation lines indented under the first attribute.
TEST_F (InstallRecord, IsWrittenInTheFrameworksDefaultTextForm)
{
    // A VST3 path longer than 49 characters: its line passes 60 columns, so the flags go on a third line.
    options.vst3Dir = options.vst3Dir.getChildFile ("a folder name that makes this line longer than sixty");
    options.desktop = true;
    options.standalone = false;
    const auto app = options.appDir.getFullPathName(), vst3 = options.vst3Dir.getFullPathName();
    const auto prefixLength = juce::String ("<norvoInstall product=\"norvo Quillon\" version=\"1.1.0\"").length();
    ASSERT_GT (prefixLength + juce::String (" appDir=\"\"").length() + app.length(), 60);
    ASSERT_GT (juce::String (" vst3Dir=\"\"").length() + vst3.length(), 60);

    ASSERT_TRUE (engine.writeManifest (options, { "EULA.txt", "Manual/User Manual.pdf" }, { "a/b.so" }));

    const juce::String indent ("             "); // under the character after "<norvoInstall"
    const auto expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                          "\r\n"
                          "<norvoInstall product=\"norvo Quillon\" version=\"1.1.0\" appDir=\""
                          + app + "\"\r\n" + indent + " vst3Dir=\"" + vst3 + "\"\r\n" + indent
                          + " standalone=\"0\" startMenu=\"1\" desktop=\"1\">\r\n"
                            "  <File root=\"app\" path=\"EULA.txt\"/>\r\n"
                            "  <File root=\"app\" path=\"Manual/User Manual.pdf\"/>\r\n"
                            "  <File root=\"vst3\" path=\"a/b.so\"/>\r\n"
                            "</norvoInstall>\r\n";

    juce::MemoryBlock written;
    ASSERT_TRUE (Engine::manifestFile (options.appDir).loadFileAsData (written));
    EXPECT_EQ (written.toString(), expected);
    EXPECT_EQ (options.appDir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1); // no temporary left
}

TEST_F (InstallRecord, ReadsBackWhatWasInstalled)
{
    options.desktop = true;
    ASSERT_TRUE (engine.writeManifest (options, appFiles, vst3Files));
    registerInstallation();

    const auto info = engine.readInstalled();

    EXPECT_TRUE (info.found);
    EXPECT_EQ (info.version, "1.1.0");
    EXPECT_EQ (info.appDir, options.appDir);
    EXPECT_EQ (info.vst3Dir, options.vst3Dir);
    EXPECT_TRUE (info.standalone);
    EXPECT_TRUE (info.startMenu);
    EXPECT_TRUE (info.desktop);
    EXPECT_EQ (info.appFiles, appFiles);
    EXPECT_EQ (info.vst3Files, vst3Files);
}

// Update, repair, a silent run and a move start from the installed choices: every one of them, also
// where it is not the default.
TEST_F (InstallRecord, TheInstalledChoicesComeBackAsOptions)
{
    options.vst3Dir = root.folder.getChildFile ("Plugins");
    options.standalone = false;
    options.startMenu = false;
    options.desktop = true;
    ASSERT_TRUE (engine.writeManifest (options, appFiles, vst3Files));
    registerInstallation();

    const auto chosen = installedOptions (engine.readInstalled());

    EXPECT_EQ (chosen.appDir, options.appDir);
    EXPECT_EQ (chosen.vst3Dir, options.vst3Dir);
    EXPECT_FALSE (chosen.standalone);
    EXPECT_FALSE (chosen.startMenu);
    EXPECT_TRUE (chosen.desktop);
}

TEST_F (InstallRecord, WithoutInstallDirNothingIsInstalledEvenWithARecord)
{
    ASSERT_TRUE (engine.writeManifest (options, appFiles, vst3Files));
    registerInstallation();
    ASSERT_TRUE (engine.registry().deleteKey (engine.productKey()));
    ASSERT_TRUE (engine.registry().setValue (engine.productKey() + "Version", "1.1.0"));
    ASSERT_TRUE (engine.registry().setValue (engine.productKey() + "InstallDir", ""));

    const auto info = engine.readInstalled();

    EXPECT_FALSE (info.found);
    EXPECT_TRUE (info.version.isEmpty());
    EXPECT_EQ (info.appDir, juce::File());
    EXPECT_TRUE (info.appFiles.isEmpty());
    EXPECT_TRUE (info.vst3Files.isEmpty());
}

TEST_F (InstallRecord, TheKeyAloneGivesTheFoldersAndVersionWithDefaultFlags)
{
    ASSERT_TRUE (engine.registry().setValue (engine.productKey() + "InstallDir", options.appDir.getFullPathName()));
    ASSERT_TRUE (engine.registry().setValue (engine.productKey() + "Version", "1.0.3"));

    // missing, cut short, no XML
    for (const auto* record :
        { "", "<norvoInstall version=\"1.1.0\" standalone=\"0\"><File root=\"app\" path=\"x\"/>", "not xml at all" })
    {
        if (*record != 0)
            writeRecord (record);

        const auto info = engine.readInstalled();

        EXPECT_TRUE (info.found) << record;
        EXPECT_EQ (info.version, "1.0.3") << record;
        EXPECT_EQ (info.vst3Dir, engine.defaultOptions().vst3Dir) << record; // no "Vst3Dir" value
        EXPECT_TRUE (info.standalone && info.startMenu && ! info.desktop) << record;
        EXPECT_TRUE (info.appFiles.isEmpty() && info.vst3Files.isEmpty()) << record;
    }
}

// The record lies in a folder anyone with the rights may change, and the elevated setup reads it: a record
// that declares anything, nests without end or is malformed is no record; the registry's values stand.
TEST_F (InstallRecord, HostileRecordsAreNoRecord)
{
    ASSERT_TRUE (engine.registry().setValue (engine.productKey() + "InstallDir", options.appDir.getFullPathName()));
    ASSERT_TRUE (engine.registry().setValue (engine.productKey() + "Version", "1.0.3"));
    const auto secret = test::TestRoot::makeFile (root.folder.getChildFile ("secret.txt"), "SECRET words");
    const auto secretDtd = test::TestRoot::makeFile (root.folder.getChildFile ("secret.dtd"),
        "<!ENTITY % file SYSTEM \"file://" + secret.getFullPathName() + "\"><!ENTITY leak \"%file;\">");
    const auto file = "<File root=\"app\" path=\"x\"/>";

    const juce::String cases[] = {
        "<!DOCTYPE norvoInstall [<!ENTITY a \"x&a;\">]><norvoInstall version=\"&a;\">" + juce::String (file)
            + "</norvoInstall>",
        "<!--><!DOCTYPE norvoInstall [<!ENTITY a \"x&a;\">]><norvoInstall version=\"&a;\"/>",
        "<!DOCTYPE norvoInstall [<!ENTITY % p SYSTEM \"file://" + secretDtd.getFullPathName()
            + "\"> %p;]>"
              "<norvoInstall version=\"&leak;\">"
            + file + "</norvoInstall>",
        "<!DOCTYPE norvoInstall SYSTEM \"file://" + secretDtd.getFullPathName()
            + "\"><norvoInstall version=\"&leak;\"/>",
        "<norvoInstall version=\"2.0.0\">" + juce::String::repeatedString ("<a>", 200000) + "</norvoInstall>",
        "<norvoInstall version=\"2.0.0\" version=\"3.0.0\">" + juce::String (file) + "</norvoInstall>",
    };

    for (const auto& record : cases)
    {
        writeRecord (record);
        const auto info = engine.readInstalled();
        EXPECT_TRUE (info.found) << record.substring (0, 80);
        EXPECT_EQ (info.version, "1.0.3") << record.substring (0, 80);
        EXPECT_TRUE (info.appFiles.isEmpty() && info.vst3Files.isEmpty()) << record.substring (0, 80);
    }

    // An instruction followed by text, which hung the framework's reader, is read like any record.
    writeRecord ("<norvoInstall version=\"2.0.0\"> x<?pi ?>y" + juce::String (file) + "</norvoInstall>");
    const auto info = engine.readInstalled();
    EXPECT_EQ (info.version, "2.0.0");
    EXPECT_EQ (info.appFiles, juce::StringArray ({ "x" }));
}

TEST_F (InstallRecord, ReadsAnyRootAndFileElementsInAnyCaseButTheVst3RootOnlyExactly)
{
    registerInstallation();
    ASSERT_TRUE (engine.registry().setValue (engine.productKey() + "Version", "1.0.0"));
    writeRecord ("<other standalone=\"0\" desktop=\"yes\">"
                 "<File root=\"vst3\" path=\"v.so\"/>"
                 "<FILE root=\"VST3\" path=\"capital.so\"/>"
                 "<file path=\"no-root.txt\"/>"
                 "<Folder root=\"app\" path=\"not-a-file\"/>"
                 "</other>");

    const auto info = engine.readInstalled();

    EXPECT_EQ (info.version, "1.0.0"); // the record has no version of its own
    EXPECT_FALSE (info.standalone);
    EXPECT_TRUE (info.startMenu);
    EXPECT_TRUE (info.desktop);
    EXPECT_EQ (info.vst3Files, juce::StringArray ("v.so"));
    EXPECT_EQ (info.appFiles, juce::StringArray ({ "capital.so", "no-root.txt" }));
}

// Names a record never holds, as attributes and as elements (some with "File" elements inside): the
// record reads as the one the setup wrote, and none of its names is left in the framework's pool.
TEST_F (InstallRecord, NamesARecordNeverHoldsAreDroppedAndNeverPooled)
{
    registerInstallation();
    options.desktop = true;
    ASSERT_TRUE (engine.writeManifest (options, appFiles, vst3Files));
    const auto clean = engine.readInstalled();
    ASSERT_EQ (clean.appFiles, appFiles);

    stringpool::NameSource fresh (200);

    const auto recordFile = Engine::manifestFile (options.appDir);
    auto text = recordFile.loadFileAsString()
                    .replace ("<norvoInstall ", "<norvoInstall" + fresh.attributes (9) + " ")
                    .replace ("<File ", "<File" + fresh.attributes (2) + " ");
    for (int i = 0; i < 8; ++i)
        text = text.replace ("</norvoInstall>", "<" + fresh.next() + fresh.attributes (16) + "/></norvoInstall>");
    ASSERT_LT (fresh.usedCount(), fresh.size());
    writeRecord (text);

    stringpool::holdCollection();
    const auto info = engine.readInstalled();
    EXPECT_EQ (info.version, clean.version);
    EXPECT_EQ (info.appFiles, clean.appFiles);
    EXPECT_EQ (info.vst3Files, clean.vst3Files);
    EXPECT_EQ (std::tie (info.standalone, info.startMenu, info.desktop),
        std::tie (clean.standalone, clean.startMenu, clean.desktop));
    EXPECT_EQ (stringpool::pooledOf (fresh.used()), std::vector<std::string>());
}

// The setup runs as root and deletes what the record lists: a record that someone changed must not be
// able to point it outside its folders.
TEST_F (InstallRecord, PathsLeavingTheirFolderAreDropped)
{
    registerInstallation();
    const char* const tampered[] = { "../../etc/passwd", "/etc/passwd", "", "Manual/../../x", "..", "a/..", ".",
        "./b/inside.so", "a//b", "a/" };

    juce::String record ("<norvoInstall>");
    for (auto* path : tampered)
        for (auto* rootName : { "app", "vst3" })
            record << "<File root=\"" << rootName << "\" path=\"" << path << "\"/>";
    // Names are names: "~x" is no home folder and a backslash no separator here, so both stay inside.
    record << "<File root=\"app\" path=\"Manual/inside.pdf\"/><File root=\"app\" path=\"~/.bashrc\"/>"
           << "<File root=\"vst3\" path=\"b/inside.so\"/><File root=\"vst3\" path=\"..\\x\"/>"
           << "</norvoInstall>";
    writeRecord (record);

    const auto info = engine.readInstalled();

    EXPECT_EQ (info.appFiles, juce::StringArray ({ "Manual/inside.pdf", "~/.bashrc" }));
    EXPECT_EQ (info.vst3Files, juce::StringArray ({ "b/inside.so", "..\\x" }));
}

// A listed path longer than the system takes names no file the setup could have placed: it is dropped
// before it is split, however many steps it has, and the files beside it read as before.
TEST_F (InstallRecord, PathsLongerThanTheSystemTakesAreDropped)
{
    registerInstallation();
    const auto steps = [] (int count) { return juce::String::repeatedString ("d/", count - 1) + "f"; };
    const auto longest = steps (2048); // 4,095 bytes, the most a path can be
    ASSERT_EQ (longest.length(), PATH_MAX - 1);

    const auto recordOf = [] (const juce::StringArray& paths)
    {
        juce::String record ("<norvoInstall>");
        for (const auto& path : paths)
            record << "<File root=\"app\" path=\"" << path << "\"/>";
        return record + "<File root=\"vst3\" path=\"b/inside.so\"/></norvoInstall>";
    };

    writeRecord (recordOf ({ "Manual/inside.pdf", longest }));
    const auto clean = engine.readInstalled();
    EXPECT_EQ (clean.appFiles, juce::StringArray ("Manual/inside.pdf", longest));
    EXPECT_EQ (clean.vst3Files, juce::StringArray ({ "b/inside.so" }));

    writeRecord (recordOf ({ "Manual/inside.pdf", longest + "x", steps (200000) }));
    const auto info = engine.readInstalled();
    EXPECT_EQ (info.appFiles, juce::StringArray ({ "Manual/inside.pdf" }));
    EXPECT_EQ (info.vst3Files, clean.vst3Files);
}

// The record is read up to 1 MiB, far above the few kilobytes the setup writes: a record of that size lists
// all its files; one byte more and it is no record, so only the registry's values stand.
TEST_F (InstallRecord, IsReadUpToOneMebibyte)
{
    registerInstallation();
    const juce::String head ("<norvoInstall desktop=\"1\">"), tail ("</norvoInstall>");
    const auto line = "<File root=\"app\" path=\"Manual/" + juce::String::repeatedString ("x", 60) + "\"/>";
    const auto count = (int) (((1 << 20) - head.length() - tail.length()) / line.length());
    auto record = head + juce::String::repeatedString (line, count) + tail;
    record = record.replace (head, head + juce::String::repeatedString (" ", (1 << 20) - record.length()));
    ASSERT_EQ (record.length(), 1 << 20);

    writeRecord (record);
    const auto full = engine.readInstalled();
    EXPECT_EQ (full.appFiles.size(), count);
    EXPECT_TRUE (full.desktop);

    writeRecord (record.replace (head, head + " "));
    const auto beyond = engine.readInstalled();
    EXPECT_TRUE (beyond.found);
    EXPECT_TRUE (beyond.appFiles.isEmpty());
    EXPECT_FALSE (beyond.desktop);
}

TEST_F (InstallRecord, WritingFailsWhenTheProgramFolderCannotHoldIt)
{
    auto missing = options;
    missing.appDir = root.folder.getChildFile ("missing");
    EXPECT_FALSE (engine.writeManifest (missing, appFiles, vst3Files));
    EXPECT_FALSE (missing.appDir.exists());

    auto blocked = options;
    blocked.appDir = test::TestRoot::makeFile (root.folder.getChildFile ("a file"));
    EXPECT_FALSE (engine.writeManifest (blocked, appFiles, vst3Files));

    auto none = options;
    none.appDir = juce::File();
    EXPECT_FALSE (engine.writeManifest (none, appFiles, vst3Files));
}
} // namespace qln::setup
