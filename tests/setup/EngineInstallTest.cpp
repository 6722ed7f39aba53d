#include "setup/Engine.h"

#include "PayloadArchive.h"
#include "RunningHost.h"
#include "platform/DesktopEntry.h"
#include "platform/FileTimes.h"
#include "platform/FileTransfer.h"
#include "platform/PendingFile.h"
#include "setup/SetupComponent.h"
#include "setup/SetupLock.h"
#include "support/RawZip.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qln::setup
{
namespace
{
const juce::String module = "norvo Quillon.vst3/Contents/x86_64-linux/norvo Quillon.so";
const juce::String moduleInfo = "norvo Quillon.vst3/Contents/Resources/moduleinfo.json";
const juce::String program = "norvo Quillon";
const juce::String manual = "Manual/norvo Quillon - User Manual.pdf";

/** This platform's payload layout in small: seven folder entries and six files. */
std::vector<test::ArchiveEntry> standardEntries()
{
    return { { "VST3/", "" }, { "VST3/norvo Quillon.vst3/", "" }, { "VST3/norvo Quillon.vst3/Contents/", "" },
        { "VST3/norvo Quillon.vst3/Contents/x86_64-linux/", "" }, { "VST3/" + module, "the module" },
        { "VST3/" + moduleInfo, "{ \"Name\": \"norvo Quillon\", }" }, { "App/", "" }, { "App/EULA.txt", "the licence" },
        { "App/" + program, "the standalone program" }, { "App/licenses/", "" },
        { "App/licenses/JUCE copyright.txt", "the framework's licence" }, { "App/" + manual, "%PDF the manual" } };
}

/** standardEntries() for an archive written byte by byte, with `extra` after them. */
std::vector<test::RawZipEntry> rawEntries (const test::RawZipEntry& extra)
{
    std::vector<test::RawZipEntry> entries;

    for (const auto& entry : standardEntries())
    {
        const auto isFolder = entry.name.endsWithChar ('/');
        entries.push_back ({ entry.name.toStdString(), entry.content.toStdString(), ! isFolder, std::nullopt,
            isFolder ? 040755u : 0100644u });
    }

    entries.push_back (extra);
    return entries;
}

struct ProgressCall
{
    float fraction;
    juce::String item;
};

class Install : public ::testing::Test
{
protected:
    /** An engine whose setup program carries `entries` as its payload. */
    Engine& engineWith (const std::vector<test::ArchiveEntry>& entries)
    {
        return engineWithPayload (test::makeArchive (entries));
    }

    Engine& engineWithPayload (const juce::MemoryBlock& archive)
    {
        test::writeSetupProgram (setupProgram, setupBytes, archive);
        engine = std::make_unique<Engine> (root.folder, setupProgram);
        return *engine;
    }

    juce::String install (const Options& chosen)
    {
        calls.clear();
        const auto record = [this] (float fraction, const juce::String& item) { calls.push_back ({ fraction, item }); };
        return engine->install (chosen, engine->readInstalled(), record);
    }

    juce::File app (const juce::String& path) const { return options.appDir.getChildFile (path); }
    juce::File vst3 (const juce::String& path) const { return options.vst3Dir.getChildFile (path); }

    /** How many half-written files (PendingFile's temporaries) lie anywhere below the test's root. */
    int halfWrittenFiles() const
    {
        int count = 0;

        for (const auto& file : root.folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            count += PendingFile::isTemporaryName (file.getFileName()) ? 1 : 0;

        return count;
    }

    /** An install from the current payload is refused as damaged and changes nothing: `target` still
        holds "the old file", no half-written file is left and nothing counts as installed. */
    void expectDamagedAndUnchanged (const juce::File& target, const juce::String& what)
    {
        EXPECT_EQ (install (options), "This setup file is damaged. Download it again.") << what;

        EXPECT_EQ (target.loadFileAsString(), "the old file") << what;
        EXPECT_EQ (halfWrittenFiles(), 0) << what;
        EXPECT_FALSE (engine->readInstalled().found) << what;
    }

    test::TestRoot root;
    const juce::File setupProgram = root.folder.getChildFile ("Downloads").getChildFile ("norvo Quillon Setup");
    const juce::MemoryBlock setupBytes { "#!the setup program\n", 20 };
    std::unique_ptr<Engine> engine = std::make_unique<Engine> (root.folder, setupProgram);
    Options options = engine->defaultOptions();
    std::vector<ProgressCall> calls;
};
} // namespace

TEST_F (Install, AFreshInstallWritesEverythingAndASecondRunNothing)
{
    engineWith (standardEntries());

    ASSERT_EQ (install (options), "");

    EXPECT_EQ (engine->log.strings.getLast(), "installed 1.1.0: 6 files written, 0 unchanged");
    const std::pair<juce::File, const char*> files[] = {
        { vst3 (module), "the module" },
        { vst3 (moduleInfo), "{ \"Name\": \"norvo Quillon\", }" },
        { app ("EULA.txt"), "the licence" },
        { app (program), "the standalone program" },
        { app ("licenses/JUCE copyright.txt"), "the framework's licence" },
        { app (manual), "%PDF the manual" },
    };

    for (const auto& [file, content] : files)
    {
        EXPECT_EQ (file.loadFileAsString(), content) << file.getFullPathName();
        EXPECT_EQ (FileTimes::modificationMs (file), test::archiveTime().toMilliseconds()) << file.getFullPathName();
    }

    // The setup copies itself, payload and all, and lists the copy.
    juce::MemoryBlock copied, original;
    ASSERT_TRUE (Engine::setupFile (options.appDir).loadFileAsData (copied));
    ASSERT_TRUE (setupProgram.loadFileAsData (original));
    EXPECT_EQ (copied, original);

    const auto installed = engine->readInstalled();
    ASSERT_TRUE (installed.found);
    EXPECT_EQ (installed.version, "1.1.0");
    EXPECT_EQ (installed.appDir, options.appDir);
    EXPECT_EQ (installed.vst3Dir, options.vst3Dir);
    const juce::StringArray expectedAppFiles { "EULA.txt", program, "licenses/JUCE copyright.txt", manual,
        "norvo Quillon Setup" };
    const juce::StringArray expectedVst3Files { module, moduleInfo };
    EXPECT_EQ (installed.appFiles, expectedAppFiles);
    EXPECT_EQ (installed.vst3Files, expectedVst3Files);

    // The setup's size and the archive's uncompressed bytes, in KiB.
    juce::int64 payloadBytes = 0;
    for (const auto& [file, content] : files)
        payloadBytes += (juce::int64) std::strlen (content);
    EXPECT_EQ (engine->registry().getValue (engine->uninstallKey() + "EstimatedSize"),
        juce::String ((setupProgram.getSize() + payloadBytes) / 1024));

    for (const auto* link : { "norvo Quillon", "norvo Quillon Manual", "norvo Quillon Setup" })
        EXPECT_TRUE (DesktopEntry::read (Engine::shortcutFile (engine->startMenuDir(), link)).has_value()) << link;

    ASSERT_EQ (install (options), "");
    EXPECT_EQ (engine->log.strings.getLast(), "installed 1.1.0: 0 files written, 6 unchanged");
    EXPECT_EQ (halfWrittenFiles(), 0);
}

// Progress: i / n before each file, counting folder entries in both; none for a folder entry or an
// entry outside the two folders; exactly 1 only in the final call.
TEST_F (Install, ProgressCountsEveryEntryButReportsFilesOnly)
{
    auto entries = standardEntries();
    entries.insert (entries.begin() + 6, { "Other/readme.txt", "ignored" });
    entries.push_back ({ "App\\Manual\\Quick Start.pdf", "%PDF quick" });
    engineWith (entries);

    ASSERT_EQ (install (options), "");

    const auto n = (float) entries.size();
    const std::vector<std::pair<float, juce::String>> expected = {
        { 4 / n, module },
        { 5 / n, moduleInfo },
        { 8 / n, "EULA.txt" },
        { 9 / n, program },
        { 11 / n, "licenses/JUCE copyright.txt" },
        { 12 / n, manual },
        { 13 / n, "Manual/Quick Start.pdf" },
        { 1.0f, "done" },
    };
    ASSERT_EQ (calls.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (calls[i].fraction, expected[i].first) << i;
        EXPECT_EQ (calls[i].item, expected[i].second) << i;
        if (i + 1 < expected.size())
        {
            EXPECT_LT (calls[i].fraction, 1.0f) << i;
        }
    }

    // A backslash name is its forward-slash form; the entry outside both folders is nowhere.
    EXPECT_EQ (app ("Manual/Quick Start.pdf").loadFileAsString(), "%PDF quick");
    EXPECT_TRUE (engine->readInstalled().appFiles.contains ("Manual/Quick Start.pdf"));
    EXPECT_EQ (root.folder.findChildFiles (juce::File::findFiles, true, "readme.txt").size(), 0);
}

// Unchanged means: same size and a time within 2000 ms either way of the entry's.
TEST_F (Install, OnlyFilesOutsideTheTwoSecondWindowOrOfAnotherSizeAreWrittenAgain)
{
    engineWith (standardEntries());
    ASSERT_EQ (install (options), "");
    const auto entryMs = test::archiveTime().toMilliseconds();
    const auto eula = app ("EULA.txt");

    struct Case
    {
        juce::int64 offsetMs;
        const char* content;
        bool rewritten;
    };
    const Case cases[] = {
        { 2000, "THE LICENCE", false },
        { -2000, "THE LICENCE", false },
        { 2001, "THE LICENCE", true },
        { -2001, "THE LICENCE", true },
        { 0, "a longer licence text", true },
    };

    for (const auto& c : cases)
    {
        eula.replaceWithText (c.content);
        ASSERT_TRUE (FileTimes::setModificationMs (eula, entryMs + c.offsetMs));

        ASSERT_EQ (install (options), "");

        EXPECT_EQ (eula.loadFileAsString(), c.rewritten ? "the licence" : c.content) << c.offsetMs;
        EXPECT_EQ (engine->log.strings.getLast(), c.rewritten ? "installed 1.1.0: 1 files written, 5 unchanged"
                                                              : "installed 1.1.0: 0 files written, 6 unchanged")
            << c.offsetMs;
    }
}

TEST_F (Install, WithoutTheStandaloneProgramARepairRemovesItAndOtherStaleFiles)
{
    engineWith (standardEntries());
    ASSERT_EQ (install (options), "");

    // An earlier version's record that also lists a licence this payload no longer has, and itself.
    auto installed = engine->readInstalled();
    const auto oldLicence = test::TestRoot::makeFile (app ("licenses/old licence.txt"));
    installed.appFiles.addArray ({ "licenses/old licence.txt", "install.xml" });

    options.standalone = false;
    calls.clear();
    ASSERT_EQ (engine->install (options, installed, {}), "");

    EXPECT_FALSE (app (program).exists());
    EXPECT_FALSE (oldLicence.exists());
    EXPECT_TRUE (app ("licenses/JUCE copyright.txt").existsAsFile());
    EXPECT_TRUE (Engine::manifestFile (options.appDir).existsAsFile());
    EXPECT_TRUE (engine->log.contains ("removed norvo Quillon"));
    EXPECT_TRUE (engine->log.contains ("removed licenses/old licence.txt"));
    EXPECT_FALSE (engine->log.contains ("removed install.xml"));

    const auto now = engine->readInstalled();
    EXPECT_FALSE (now.standalone);
    EXPECT_FALSE (now.appFiles.contains (program));
    EXPECT_FALSE (Engine::shortcutFile (engine->startMenuDir(), "norvo Quillon").exists());
}

TEST_F (Install, IntoOtherFoldersNothingIsRemovedFromTheOldOnes)
{
    engineWith (standardEntries());
    ASSERT_EQ (install (options), "");
    const auto before = test::treeOf (options.appDir);

    auto elsewhere = options;
    elsewhere.appDir = root.folder.getChildFile ("Elsewhere");
    elsewhere.vst3Dir = root.folder.getChildFile ("Plugins");
    elsewhere.standalone = false;
    ASSERT_EQ (install (elsewhere), "");

    EXPECT_EQ (test::treeOf (options.appDir), before);
    EXPECT_TRUE (vst3 (module).existsAsFile());
    EXPECT_TRUE (elsewhere.vst3Dir.getChildFile (module).existsAsFile());
}

TEST_F (Install, RunningTheCopyInTheProgramFolderCopiesNothingAndListsIt)
{
    const auto copy = Engine::setupFile (options.appDir);
    test::writeSetupProgram (copy, setupBytes, test::makeArchive (standardEntries()));
    const auto copyTime = juce::Time (2024, 0, 1, 0, 0).toMilliseconds();
    ASSERT_TRUE (FileTimes::setModificationMs (copy, copyTime));
    Engine fromProgramFolder (root.folder, copy);

    ASSERT_EQ (fromProgramFolder.install (options, fromProgramFolder.readInstalled(), {}), "");

    EXPECT_EQ (FileTimes::modificationMs (copy), copyTime);
    EXPECT_TRUE (fromProgramFolder.readInstalled().appFiles.contains ("norvo Quillon Setup"));
}

TEST_F (Install, AMissingOrBrokenPayloadIsReportedBeforeAnythingIsWritten)
{
    const auto missing = "This setup file is damaged (its program files are missing). Download it again.";
    const auto damaged = "This setup file is damaged. Download it again.";
    const auto trailerOnly = setup::Payload::trailerFor (juce::MemoryBlock());
    auto lengthTooLarge = setup::Payload::trailerFor (1000, juce::String::repeatedString ("0", 64));

    struct Case
    {
        const char* name;
        juce::MemoryBlock fileBytes;
        const char* message;
    };
    const std::vector<Case> cases = {
        { "no payload at all", juce::MemoryBlock ("a program", 9), missing },
        { "an empty payload", trailerOnly, missing },
        { "a length past the file's start", lengthTooLarge, missing },
        { "bytes that are no archive",
            [&]
            {
                auto bytes = juce::MemoryBlock ("not a zip", 9);
                const auto trailer = setup::Payload::trailerFor (bytes);
                bytes.append (trailer.getData(), trailer.getSize());
                return bytes;
            }(),
            damaged },
        { "an archive without entries",
            [&]
            {
                auto archive = test::makeArchive ({});
                const auto trailer = setup::Payload::trailerFor (archive);
                archive.append (trailer.getData(), trailer.getSize());
                return archive;
            }(),
            damaged },
    };

    for (const auto& c : cases)
    {
        setupProgram.getParentDirectory().createDirectory();
        setupProgram.replaceWithData (c.fileBytes.getData(), c.fileBytes.getSize());
        Engine broken (root.folder, setupProgram);

        EXPECT_EQ (broken.install (options, broken.readInstalled(), {}), c.message) << c.name;
        EXPECT_FALSE (options.appDir.exists()) << c.name;
    }

    // Without a program of its own the engine reads the running one: this test program carries nothing.
    Engine running (root.folder);
    EXPECT_EQ (running.install (options, running.readInstalled(), {}), missing);
}

// A download damaged anywhere in its archive, or a trailer whose length is one byte off or names the
// whole file, is refused by the archive's digest before a single file or folder is written.
TEST_F (Install, ADamagedDownloadIsRefusedBeforeAnythingIsWritten)
{
    const auto archive = test::makeArchive (standardEntries());
    const auto digest = setup::Payload::trailerFor (archive).toString().substring (20, 84);
    const auto programWith = [&] (juce::uint64 namedBytes)
    {
        juce::MemoryBlock bytes (setupBytes);
        bytes.append (archive.getData(), archive.getSize());
        const auto trailer = setup::Payload::trailerFor (namedBytes, digest);
        bytes.append (trailer.getData(), trailer.getSize());
        return bytes;
    };

    struct Case
    {
        juce::String name;
        juce::MemoryBlock fileBytes;
    };
    std::vector<Case> cases = {
        { "a length one byte long", programWith (archive.getSize() + 1) },
        { "a length one byte short", programWith (archive.getSize() - 1) },
        { "a length naming the whole file", programWith (archive.getSize() + setupBytes.getSize()) },
    };

    // Twelve single-bit flips spread over the archive: entry data, headers and the directory alike.
    for (size_t flip = 0; flip < 12; ++flip)
    {
        auto bytes = programWith (archive.getSize());
        const auto at = setupBytes.getSize() + 1 + flip * (archive.getSize() - 2) / 11;
        bytes[at] = (char) (bytes[at] ^ (1 << (flip % 8)));
        cases.push_back ({ "bit " + juce::String ((int) (flip % 8)) + " of byte " + juce::String ((int) at), bytes });
    }

    for (const auto& c : cases)
    {
        setupProgram.getParentDirectory().createDirectory();
        setupProgram.replaceWithData (c.fileBytes.getData(), c.fileBytes.getSize());
        engine = std::make_unique<Engine> (root.folder, setupProgram);
        const auto before = test::treeOf (root.folder);

        EXPECT_EQ (install (options), "This setup file is damaged. Download it again.") << c.name;

        EXPECT_EQ (test::treeOf (root.folder), before) << c.name;
        EXPECT_TRUE (calls.empty()) << c.name;
    }
}

// An archive whose digest matches (it was damaged before it was packed into the setup) is still
// checked entry by entry: bytes other than the entry's CRC-32, or fewer than it declares, are damage,
// never "the disk is full", and the old file stays in place.
TEST_F (Install, AnEntryThatDoesNotMatchItsChecksumOrSizeIsDamaged)
{
    const std::string content = "content of a stored entry";

    struct Case
    {
        const char* what;
        std::optional<std::uint32_t> declared;
        bool flipBit;
    };
    const Case cases[] = {
        { "one flipped bit in a stored entry", std::nullopt, true },
        { "fewer bytes than declared", 1000u, false },
    };

    for (const auto& c : cases)
    {
        const auto target = test::TestRoot::makeFile (app ("data.bin"), "the old file");
        auto archive = test::rawZip (rawEntries ({ "App/data.bin", content, false, c.declared }));

        if (c.flipBit)
        {
            auto* bytes = static_cast<char*> (archive.getData());
            const auto found = std::string (bytes, archive.getSize()).find (content);
            ASSERT_NE (found, std::string::npos);
            bytes[found + 3] ^= 0x04;
        }

        engineWithPayload (archive);

        expectDamagedAndUnchanged (target, c.what);
    }
}

// An archive that would place nothing of the product installs nothing and must not report success.
TEST_F (Install, AnArchiveWithoutAProductFileIsDamaged)
{
    const std::vector<std::vector<test::ArchiveEntry>> archives = {
        { { "VST3/", "" }, { "App/", "" }, { "App/Manual/", "" } },
        { { "Elsewhere/readme.txt", "text" } },
    };

    for (const auto& entries : archives)
    {
        engineWith (entries);
        const auto before = test::treeOf (root.folder);

        EXPECT_EQ (install (options), "This setup file is damaged. Download it again.") << entries.front().name;
        EXPECT_EQ (test::treeOf (root.folder), before) << entries.front().name;
    }
}

// The setup runs as root: an entry must never reach outside its folder. One such entry makes the whole
// archive suspect, so nothing at all is written, inside the test root or outside it.
TEST_F (Install, AnEntryThatWouldLeaveItsFolderMakesTheArchiveDamaged)
{
    const auto unique = "qln-setup-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    const auto outside = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (unique);
    const auto home = juce::File ("~").getChildFile (unique);

    const juce::String hostile[] = {
        "App/" + outside.getFullPathName(), // "App//tmp/...": absolute once joined
        "VST3/../" + unique, "App/licenses/../../" + unique,
        "VST3/..\\" + unique, // a backslash is a slash
    };

    for (const auto& name : hostile)
    {
        auto entries = standardEntries();
        entries.push_back ({ name, "escaped" });
        engineWith (entries);
        const auto before = test::treeOf (root.folder);

        EXPECT_EQ (install (options), "This setup file is damaged. Download it again.") << name;

        EXPECT_EQ (test::treeOf (root.folder), before) << name;
        EXPECT_FALSE (outside.exists()) << name;
        EXPECT_FALSE (home.exists()) << name;
        EXPECT_FALSE (root.folder.getParentDirectory().getChildFile (unique).exists()) << name;
        EXPECT_TRUE (calls.empty()) << name;
    }
}

// Entry names are checked as bytes before the framework makes strings of them: a name that is no UTF-8
// or holds a control character makes the archive damaged, wherever the entry would go, before anything
// is written; the setup's window then counts no bytes for it either.
TEST_F (Install, AnEntryNameThatIsNoCleanTextMakesTheArchiveDamaged)
{
    const std::string names[] = {
        "App/caf\xe9.txt",          // Latin-1
        "App/cut\xc3",              // a sequence cut short by the name's end
        "App/\xc3/x.txt",           // ... by a slash
        "App/\xc0\xaf..\xc0\xafx",  // an overlong "/"
        "App/\xe0\x80\xaf.txt",     // an overlong three-byte form
        "App/\xed\xa0\x80.txt",     // a UTF-16 surrogate half
        "App/\xf4\x90\x80\x80.txt", // beyond U+10FFFF
        "App/\x80.txt",             // a continuation byte without a lead
        "App/\xff\xfe.txt", "App/line\nbreak.txt", std::string ("App/nul\0.txt", 12), "App/tab\t.txt",
        "App/del\x7f.txt",
        "App/next\xc2\x85line.txt", // U+0085, a C1 control
        "VST3/norvo Quillon.vst3/\xe9",
        "Elsewhere/\xe9", // even an entry the install would ignore
    };

    for (const auto& name : names)
    {
        const auto archive = test::rawZip (rawEntries ({ name, "bad" }));
        engineWithPayload (archive);
        const auto before = test::treeOf (root.folder);

        EXPECT_EQ (install (options), "This setup file is damaged. Download it again.") << name;

        EXPECT_EQ (test::treeOf (root.folder), before) << name;
        EXPECT_TRUE (calls.empty()) << name;
        EXPECT_EQ (SetupComponent::payloadBytes (setupProgram), 0) << name;
    }

    // Names beyond ASCII that are clean text install under exactly the name the record lists.
    const std::string clean = "App/Manual/Caf\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x8e\xa4.pdf";
    engineWithPayload (test::rawZip (rawEntries ({ clean, "clean" })));
    ASSERT_EQ (install (options), "");
    const auto path = juce::String::fromUTF8 (clean.data() + 4, (int) clean.size() - 4);
    EXPECT_EQ (app (path).loadFileAsString(), "clean");
    EXPECT_TRUE (engine->readInstalled().appFiles.contains (path));
}

// An entry that declares fewer bytes than it holds is damaged. It is copied only up to its declared size
// (never the rest), and the old file stays in place.
TEST_F (Install, AnEntryLargerThanItsDeclaredSizeIsDamaged)
{
    struct Case
    {
        const char* what;
        bool deflated;
        std::string content;
    };
    const Case cases[] = {
        { "deflated, 4 MiB of zeros", true, std::string (4u << 20, '\0') },
        { "stored, 40 bytes", false, std::string (40, 'x') },
    };

    for (const auto& c : cases)
    {
        const auto target = test::TestRoot::makeFile (app ("big.bin"), "the old file");
        engineWithPayload (test::rawZip (rawEntries ({ "App/big.bin", c.content, c.deflated, 10u })));

        expectDamagedAndUnchanged (target, c.what);
    }
}

// A path has one spelling: with an empty or "." step it would name a file that the record lists under
// another name, and the next run would remove that file as stale right after writing it. A step of dots
// only ("...") is a name the framework's folder listings pass over.
TEST_F (Install, AnEntryPathInAnotherSpellingMakesTheArchiveDamaged)
{
    engineWith (standardEntries());
    ASSERT_EQ (install (options), "");

    const juce::String spellings[] = { "App/./EULA.txt", "App/licenses//JUCE copyright.txt", "App/licenses/./",
        "VST3/norvo Quillon.vst3//Contents/", "App/.../x.txt", "App/licenses/....." };

    for (const auto& name : spellings)
    {
        auto entries = standardEntries();
        entries.push_back ({ name, name.endsWithChar ('/') ? "" : "another spelling" });
        engineWith (entries);
        const auto before = test::treeOf (root.folder);

        EXPECT_EQ (install (options), "This setup file is damaged. Download it again.") << name;

        EXPECT_EQ (test::treeOf (root.folder), before) << name;
        EXPECT_TRUE (calls.empty()) << name;
    }
}

TEST_F (Install, AnAbsoluteEntryOutsideBothFoldersIsIgnored)
{
    const auto outside =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("qln-setup-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    auto entries = standardEntries();
    entries.push_back ({ outside.getFullPathName(), "ignored" });
    engineWith (entries);

    ASSERT_EQ (install (options), "");

    EXPECT_FALSE (outside.exists());
    EXPECT_EQ (engine->log.strings.getLast(), "installed 1.1.0: 6 files written, 0 unchanged");
}

TEST_F (Install, WhileTheInstalledProgramRunsNothingIsWritten)
{
    engineWith (standardEntries());
    ASSERT_EQ (install (options), "");

    // The installed program is the test host, running.
    ASSERT_TRUE (FileTransfer::copyFile (juce::File (QLN_TEST_HOST), app (program)));
    test::RunningHost running (app (program), root.folder.getChildFile ("started"));
    ASSERT_TRUE (running.ready);

    auto changed = standardEntries();
    changed[7].content = "a new licence";
    engineWith (changed);
    const auto before = test::treeOf (options.appDir);

    EXPECT_EQ (install (options), "norvo Quillon is in use. Close your DAW (Cubase, FL Studio or any other host) "
                                  "and the standalone app, then try again.");

    EXPECT_EQ (test::treeOf (options.appDir), before);
    EXPECT_TRUE (calls.empty());
}

// All or nothing: a target that cannot be replaced stops the run before any file is in place, and a
// first install that fails leaves no file and no folder of its own.
TEST_F (Install, AFolderWhereAFileMustGoStopsTheRunAndLeavesNoNewFile)
{
    engineWith (standardEntries());
    test::TestRoot::makeFile (app ("EULA.txt").getChildFile ("in the way"));
    const auto before = test::treeOf (root.folder);

    EXPECT_EQ (install (options), "Could not replace " + app ("EULA.txt").getFullPathName()
                                      + ". Close every program that uses it and try again.");

    EXPECT_EQ (halfWrittenFiles(), 0);
    EXPECT_FALSE (vst3 (module).exists());
    EXPECT_FALSE (options.vst3Dir.exists()); // made by this run, so gone with it
    EXPECT_EQ (test::treeOf (root.folder), before);
    EXPECT_FALSE (engine->readInstalled().found);
}

// A new file is written under a name of its own making, so no name already beside the target (a folder,
// a user's file, a link) is ever opened, replaced or deleted on the way.
TEST_F (Install, NamesBesideATargetAreNeverTakenForItsNewFile)
{
    engineWith (standardEntries());
    const auto inTheWay = test::TestRoot::makeFile (app ("EULA.txt.norvo-new").getChildFile ("in the way"), "mine");
    const auto look = test::TestRoot::makeFile (app (".EULA.txt.qln"), "mine too");

    ASSERT_EQ (install (options), "");

    EXPECT_EQ (app ("EULA.txt").loadFileAsString(), "the licence");
    EXPECT_EQ (inTheWay.loadFileAsString(), "mine");
    EXPECT_EQ (look.loadFileAsString(), "mine too");
    EXPECT_EQ (halfWrittenFiles(), 0);
}

// "Is the disk full?" only when it is; a folder without permission (or on a read-only disk) says so.
TEST (WriteFailure, NamesWhatHappened)
{
    const juce::File target ("/opt/norvo/Quillon/EULA.txt");
    const std::pair<int, juce::String> cases[] = {
        { ENOSPC, "Could not write /opt/norvo/Quillon/EULA.txt. Is the disk full?" },
        { EDQUOT, "Could not write /opt/norvo/Quillon/EULA.txt. Is the disk full?" },
        { EACCES, "Could not write /opt/norvo/Quillon/EULA.txt. There is no permission to write to "
                  "/opt/norvo/Quillon. Choose a folder you can write to." },
        { EROFS, "Could not write /opt/norvo/Quillon/EULA.txt. There is no permission to write to "
                 "/opt/norvo/Quillon. Choose a folder you can write to." },
        { EIO, "Could not write /opt/norvo/Quillon/EULA.txt: Input/output error." },
    };

    for (const auto& [error, message] : cases)
        EXPECT_EQ (writeFailureMessage (target, error), message) << error;
}

// One setup at a time: while another holds the lock in the state folder, no operation writes anything;
// once it has let go, the lock file is gone and the next setup runs.
TEST_F (Install, WhileAnotherSetupRunsNothingIsWritten)
{
    engineWith (standardEntries());
    ASSERT_EQ (install (options), "");
    const auto installed = engine->readInstalled();
    auto elsewhere = options;
    elsewhere.appDir = root.folder.getChildFile ("Elsewhere");

    {
        const SetupLock other (engine->setupLockFile());
        ASSERT_TRUE (other.isHeld());
        const auto before = test::treeOf (root.folder);

        EXPECT_EQ (install (options), anotherSetupMessage);
        EXPECT_EQ (engine->move (installed, elsewhere, {}), anotherSetupMessage);
        EXPECT_EQ (engine->uninstall (installed, true, {}), anotherSetupMessage);
        EXPECT_EQ (test::treeOf (root.folder), before);
        const SetupLock second (engine->setupLockFile());
        EXPECT_FALSE (second.isHeld());
        EXPECT_TRUE (second.isBusy());
    }

    EXPECT_FALSE (engine->setupLockFile().exists());
    EXPECT_EQ (install (options), "");
    EXPECT_FALSE (engine->setupLockFile().exists());
    // A lock that cannot be made at all is no other setup: that is never reported as one.
    const auto aFile = test::TestRoot::makeFile (root.folder.getChildFile ("a file"), "text");
    const SetupLock unmade (aFile.getChildFile ("setup.lock"));
    EXPECT_FALSE (unmade.isHeld());
    EXPECT_FALSE (unmade.isBusy());
}

TEST_F (Install, AFolderThatCannotBeMadeIsReported)
{
    engineWith (standardEntries());
    test::TestRoot::makeFile (options.vst3Dir.getParentDirectory(), "a file where the folder must go");

    EXPECT_EQ (install (options), "Cannot create the folder " + options.vst3Dir.getFullPathName()
                                      + ": a link or a file stands in its place. Choose a folder you can write to.");
}
} // namespace qln::setup
