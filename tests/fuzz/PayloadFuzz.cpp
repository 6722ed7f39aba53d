// A mutation loop over the setup's payload archive: archives whose entry names are made of hostile bytes,
// and archives whose headers are damaged, each installed by the setup's engine below a test root. Built
// with the sanitizers by tests/fuzz/run-fuzz.sh; a crash, an over-read or undefined behaviour stops it
// with the sanitizer's report. It also checks what must hold for every archive: the install ends with one
// of its own messages, nothing lands above the test root, and after a successful install the record lists
// exactly the files on the disk, each under the name it was written with.
//
//   qln-fuzz-payload [iterations] [seed]

#include "setup/Engine.h"
#include "setup/Payload.h"

#include "support/RawZip.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using namespace qln;
using test::RawZipEntry;

/** Pieces hostile names are made of: bytes that are no UTF-8 or encode what a name must not hold, and
    the path pieces the confinement rule deals with. */
const char* const nameSnippets[] = { "\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xed\xbf\xbf",
    "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80", "\x80", "\xbf", "\xfe", "\xff", "\n", "\r", "\x7f", "\xc2\x85",
    "\xc2\xa0", "\xe2\x80\xae", "\xef\xbb\xbf", "\xef\xbf\xbf", "\xf0\x9f\x8e\xa4", "/", "\\", "..", ".", "~", "//",
    "../", "..\\", "App/", "VST3/", "norvo Quillon.vst3/", ":", "*", " ", "%s" };

/** The install's own texts, the only ways it may end. */
const char* const damagedMessage = "This setup file is damaged. Download it again.";
const char* const missingMessage = "This setup file is damaged (its program files are missing). Download it again.";

std::vector<RawZipEntry> seedEntries()
{
    const auto folder = [] (const char* name) { return RawZipEntry { name, "", false, std::nullopt, 040755 }; };
    return { folder ("VST3/"), folder ("VST3/norvo Quillon.vst3/"),
        { "VST3/norvo Quillon.vst3/Contents/x86_64-linux/norvo Quillon.so", "the module", true, std::nullopt, 0100755 },
        { "VST3/norvo Quillon.vst3/Contents/Resources/moduleinfo.json", "{ \"Name\": \"norvo Quillon\" }" },
        folder ("App/"), { "App/EULA.txt", std::string (3000, 'e') },
        { "App/norvo Quillon", "the standalone program", true, std::nullopt, 0100755 },
        { "App/licenses/JUCE copyright.txt", "the framework's licence", false },
        { "App/Manual/Caf\xc3\xa9 \xe2\x80\x93 manual \xf0\x9f\x8e\xa4.pdf", "%PDF the manual" },
        { "App\\Manual\\old.pdf", "%PDF an old manual" }, { "Elsewhere/ignored", "ignored" } };
}

class Mutator
{
public:
    explicit Mutator (unsigned seed)
        : random (seed)
    {
    }

    std::size_t below (std::size_t n) { return n == 0 ? 0 : (std::size_t) (random() % n); }

    std::string mutateName (std::string name)
    {
        for (auto edits = 1 + below (4); edits > 0; --edits)
        {
            const auto at = below (name.size() + 1);

            switch (below (6))
            {
                case 0:
                    if (! name.empty())
                        name[at % name.size()] ^= (char) (1 << below (8));
                    break;
                case 1:
                case 2: name.insert (at, nameSnippets[below (std::size (nameSnippets))]); break;
                case 3: name.erase (at, below (8)); break;
                case 4: name.insert (at, 1, (char) below (256)); break;
                default: name.insert (at, below (300), nameSnippets[below (std::size (nameSnippets))][0]); break;
            }
        }

        return name;
    }

    /** Damage to the bytes from `from` up to `to`: flipped bits, fields overwritten with edge values, and
        (with `cuts`) the archive cut short there. */
    void damage (juce::MemoryBlock& bytes, std::size_t from, std::size_t to, bool cuts)
    {
        static constexpr juce::uint32 edges[] = { 0, 1, 0x7f, 0x80, 0xff, 0xffff, 0x7fffffff, 0x80000000, 0xffffffff };

        for (auto edits = 1 + below (3); edits > 0 && std::min (to, bytes.getSize()) > from; --edits)
        {
            auto* data = static_cast<juce::uint8*> (bytes.getData());
            const auto end = std::min (to, bytes.getSize());
            const auto at = from + below (end - from);

            switch (below (cuts ? 4 : 3))
            {
                case 0: data[at] ^= (juce::uint8) (1 << below (8)); break;
                case 1:
                {
                    const auto value = below (2) == 0 ? edges[below (std::size (edges))] : (juce::uint32) random();
                    for (std::size_t i = 0; i < 4 && at + i < end; ++i)
                        data[at + i] = (juce::uint8) (value >> (8 * i));
                    break;
                }
                case 2: data[at] = (juce::uint8) below (256); break;
                default: bytes.setSize (at); break;
            }
        }
    }

private:
    std::mt19937 random;
};

std::size_t directoryStartOf (const juce::MemoryBlock& archive)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (archive.getData()) + archive.getSize() - 6);
}

[[noreturn]] void fail (const char* what, const juce::File& keptArchive)
{
    std::fprintf (stderr, "FAILED: %s\nthe archive is in %s\n", what, keptArchive.getFullPathName().toRawUTF8());
    std::_Exit (1); // at once: the watchdog thread is still running, so no clean exit
}

/** The files below `folder` by their identity on the disk (a path may name a file in more than one
    spelling, "a//b" and "a/b"). */
std::set<juce::uint64> filesBelow (const juce::File& folder)
{
    std::set<juce::uint64> files;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        files.insert (file.getFileIdentifier());
    return files;
}

/** The files that the record's `paths` name below `folder`; `missing` is set to the first path that
    names no file. */
std::set<juce::uint64> filesOf (const juce::File& folder, const juce::StringArray& paths, juce::String& missing)
{
    std::set<juce::uint64> files;
    for (const auto& path : paths)
    {
        const auto file = folder.getChildFile (path);
        if (! file.existsAsFile() && missing.isEmpty())
            missing = path;
        files.insert (file.getFileIdentifier());
    }
    return files;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto iterations = argc > 1 ? std::atol (argv[1]) : 20000L;
    const auto seed = argc > 2 ? (unsigned) std::atol (argv[2]) : 1u;

    // The test root sits two folders deep in a folder of its own, so an entry that climbs out of it by
    // "..", one or two steps, shows up as a stranger next to it.
    // In memory where the system offers it: the engine syncs every file it writes, which on a disk
    // would take most of the time.
    const juce::File memoryFolder ("/dev/shm");
    const auto fence = (memoryFolder.isDirectory() && memoryFolder.hasWriteAccess()
                            ? memoryFolder
                            : juce::File::getSpecialLocation (juce::File::tempDirectory))
                           .getNonexistentChildFile ("qln-fuzz-payload", "");
    const auto root = fence.getChildFile ("inner").getChildFile ("root");
    const auto setupProgram = root.getChildFile ("Downloads").getChildFile ("norvo Quillon Setup");
    setupProgram.getParentDirectory().createDirectory();
    const auto keptArchive = fence.getSiblingFile (fence.getFileName() + "-archive.zip");
    const juce::MemoryBlock programBytes ("#!the setup program\n", 20);

    std::atomic<long> current { 0 };
    std::thread watchdog (
        [&current, &keptArchive, seed]
        {
            for (long seen = -1, stalledSeconds = 0; current.load() >= 0;
                 std::this_thread::sleep_for (std::chrono::seconds (1)))
            {
                const auto now = current.load();
                stalledSeconds = now == seen ? stalledSeconds + 1 : 0;
                seen = now;

                if (stalledSeconds >= 10)
                {
                    std::fprintf (stderr,
                        "FAILED: input %ld of seed %u has run for 10 s (the same seed repeats it); the "
                        "archive is in %s\n",
                        now, seed, keptArchive.getFullPathName().toRawUTF8());
                    std::abort();
                }
            }
        });

    Mutator mutator (seed);
    long installed = 0, damaged = 0, notWritten = 0;
    double slowestSeconds = 0.0;
    const auto seeds = seedEntries();

    for (long i = 0; i < iterations; ++i)
    {
        current = i;
        auto entries = seeds;
        const auto mode = mutator.below (8);
        juce::MemoryBlock archive;

        if (mode < 5) // hostile names in a sound archive
        {
            for (auto edits = 1 + mutator.below (3); edits > 0; --edits)
            {
                auto& entry = entries[mutator.below (entries.size())];
                entry.name = mutator.mutateName (entry.name);
                if (mutator.below (4) == 0)
                    entries.push_back (entry); // the same name twice, or nearly
            }

            if (mutator.below (8) == 0)
                entries[mutator.below (entries.size())].declaredSize = (juce::uint32) mutator.below (40);

            archive = test::rawZip (entries);
        }
        else // damaged bytes: local headers and data only (the directory stays sound), or anywhere
        {
            archive = test::rawZip (entries);
            if (mode < 7)
                mutator.damage (archive, 0, directoryStartOf (archive), false);
            else
                mutator.damage (archive, 0, archive.getSize(), true);
        }

        keptArchive.replaceWithData (archive.getData(), archive.getSize());
        juce::MemoryBlock program (programBytes);
        program.append (archive.getData(), archive.getSize());
        const auto trailer = setup::Payload::trailerFor (archive);
        program.append (trailer.getData(), trailer.getSize());
        setupProgram.replaceWithData (program.getData(), program.getSize());

        const auto start = std::chrono::steady_clock::now();
        setup::Engine engine (root, setupProgram);
        const auto options = engine.defaultOptions();
        const auto result = engine.install (options, engine.readInstalled(), {});
        slowestSeconds =
            std::max (slowestSeconds, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());

        if (result.isEmpty())
        {
            ++installed;

            // The record lists what is on the disk, under the names it was written with: an uninstall
            // removes exactly what the install wrote.
            const auto record = engine.readInstalled();
            juce::String missing;
            auto listed = filesOf (options.appDir, record.appFiles, missing);
            const auto listedVst3 = filesOf (options.vst3Dir, record.vst3Files, missing);

            if (! record.found || missing.isNotEmpty())
                fail (("the install record lists a file that is not there: " + missing).toRawUTF8(), keptArchive);

            listed.insert (listedVst3.begin(), listedVst3.end());
            listed.insert (setup::Engine::manifestFile (options.appDir).getFileIdentifier());
            auto onDisk = filesBelow (options.appDir);
            const auto vst3OnDisk = filesBelow (options.vst3Dir);
            onDisk.insert (vst3OnDisk.begin(), vst3OnDisk.end());

            if (listed != onDisk)
            {
                for (const auto& folder : { options.appDir, options.vst3Dir })
                    for (const auto& file :
                        folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
                        if (listed.count (file.getFileIdentifier()) == 0)
                            std::fprintf (stderr, "not listed: %s\n", file.getFullPathName().toRawUTF8());

                for (const auto& [folder, paths] :
                    { std::pair (options.appDir, record.appFiles), std::pair (options.vst3Dir, record.vst3Files) })
                    for (const auto& path : paths)
                        if (onDisk.count (folder.getChildFile (path).getFileIdentifier()) == 0)
                            std::fprintf (stderr, "listed, not below its folder: %s\n", path.toRawUTF8());

                fail ("the install record and the installed files differ", keptArchive);
            }
        }
        else if (result == damagedMessage || (archive.isEmpty() && result == missingMessage))
            ++damaged;
        else if (result.startsWith ("Could not write ") || result.startsWith ("Could not replace "))
            ++notWritten; // an entry whose data or name the file system refuses (too long, a folder in the way)
        else
            fail (("an install ended with " + result).toRawUTF8(), keptArchive);

        if (fence.getNumberOfChildFiles (juce::File::findFilesAndDirectories) != 1
            || root.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories) != 1)
            fail ("an entry landed outside the test root", keptArchive);

        // Mostly fresh installs; now and then an update over the last one, with its stale files (only
        // after a whole install: a run that failed leaves unlisted files behind by design).
        if (result.isNotEmpty() || mutator.below (4) != 0)
        {
            for (const auto& child : root.findChildFiles (juce::File::findFilesAndDirectories, false))
                if (child != setupProgram.getParentDirectory())
                    child.deleteRecursively();
        }

        if ((i + 1) % 10000 == 0)
            std::printf ("%ld archives\n", i + 1);
    }

    current = -1;
    watchdog.join();
    fence.deleteRecursively();
    keptArchive.deleteFile();
    std::printf ("%ld mutated archives: %ld installed, %ld damaged, %ld not written; slowest %.3f s; no failure\n",
        iterations, installed, damaged, notWritten, slowestSeconds);
    return 0;
}
