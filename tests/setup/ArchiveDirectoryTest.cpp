#include "setup/ArchiveDirectory.h"

#include "PayloadArchive.h"
#include "support/RawZip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qln::setup
{
namespace
{
bool sound (const std::string& name) { return isSoundEntryName (name.data(), name.size()); }

bool sound (const juce::MemoryBlock& archive) { return hasSoundDirectory (archive.getData(), archive.getSize()); }

/** `archive` with its little-endian field of `bytes` bytes at `offset` from the end record's start set to `value`. */
juce::MemoryBlock withEndRecordField (juce::MemoryBlock archive, size_t offset, int bytes, juce::uint32 value)
{
    auto* at = static_cast<juce::uint8*> (archive.getData()) + archive.getSize() - 22 + offset;
    for (int i = 0; i < bytes; ++i)
        at[i] = (juce::uint8) (value >> (8 * i));
    return archive;
}
} // namespace

// Each sequence length at the edges of what it may encode, and one step past each edge.
TEST (ArchiveDirectory, EntryNamesMustBeUtf8WithoutControlCharacters)
{
    struct Case
    {
        std::string name;
        bool sound;
    };
    const Case cases[] = {
        { "", true },
        { "App/licenses/JUCE copyright.txt", true },
        { " ~!", true },
        { "\xc2\xa0", true },         // U+00A0, the first character after the C1 controls
        { "\xdf\xbf", true },         // U+07FF
        { "\xe0\xa0\x80", true },     // U+0800
        { "\xed\x9f\xbf", true },     // U+D7FF, just below the surrogates
        { "\xee\x80\x80", true },     // U+E000, just above them
        { "\xef\xbf\xbf", true },     // U+FFFF
        { "\xf0\x90\x80\x80", true }, // U+10000
        { "\xf4\x8f\xbf\xbf", true }, // U+10FFFF
        { std::string (1, '\0'), false },
        { "\x1f", false },
        { "\x7f", false },
        { "\xc2\x80", false },         // U+0080, C1
        { "\xc2\x9f", false },         // U+009F, C1
        { "\xc1\xbf", false },         // overlong U+007F
        { "\xe0\x9f\xbf", false },     // overlong U+07FF
        { "\xf0\x8f\xbf\xbf", false }, // overlong U+FFFF
        { "\xed\xa0\x80", false },     // U+D800
        { "\xed\xbf\xbf", false },     // U+DFFF
        { "\xf4\x90\x80\x80", false }, // U+110000
        { "\xf5\x80\x80\x80", false },
        { "\xff", false },
        { "\x80", false },
        { "a\xc3", false }, // cut short by the end
        { "\xe2\x82", false },
        { "\xe2\x82"
          "a",
            false }, // cut short by an ASCII byte
        { "\xf0\x9f\x8e", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (sound (c.name), c.sound) << juce::String::toHexString (c.name.data(), (int) c.name.size());
}

// The directory is read exactly as it is laid out; anything else is refused rather than guessed at, since
// the framework's reader might then find other headers than the ones checked.
TEST (ArchiveDirectory, OnlyADirectoryThatFillsItsPlaceExactlyIsSound)
{
    const auto written =
        test::rawZip ({ { "App/", "", false }, { "App/EULA.txt", "the licence" }, { "VST3/x", "the module" } });
    auto withComment = written;
    withComment.append ("hello", 5);
    withComment = withEndRecordField (withComment, 20 - 5, 2, 5); // the end record now lies 5 bytes earlier
    auto appended = written;
    appended.append ("\0", 1);
    const juce::MemoryBlock truncated (written.getData(), written.getSize() - 1);
    const auto directoryStart =
        juce::ByteOrder::littleEndianInt (static_cast<const char*> (written.getData()) + written.getSize() - 6);
    const auto directorySize = (juce::uint32) (written.getSize() - 22 - directoryStart);
    const auto byTheFramework = test::makeArchive ({ { "App/", "" }, { "App/EULA.txt", "the licence" } });

    struct Case
    {
        const char* what;
        juce::MemoryBlock archive;
        bool sound;
    };
    const Case cases[] = {
        { "as written", written, true },
        { "by the framework's writer", byTheFramework, true },
        { "without entries", test::rawZip ({}), true },
        { "with an archive comment", withComment, false },
        { "with a byte after the end record", appended, false },
        { "one byte short", truncated, false },
        { "fewer entries counted", withEndRecordField (written, 10, 2, 2), false },
        { "more entries counted", withEndRecordField (written, 10, 2, 4), false },
        { "the two counts apart", withEndRecordField (written, 8, 2, 2), false },
        { "on a second disk", withEndRecordField (written, 4, 2, 1), false },
        { "a directory one byte smaller", withEndRecordField (written, 12, 4, directorySize - 1), false },
        { "a directory starting one byte later", withEndRecordField (written, 16, 4, directoryStart + 1), false },
        { "a directory starting past the end", withEndRecordField (written, 16, 4, 0xffffffff), false },
        { "nothing but an end record's size", juce::MemoryBlock (21, true), false },
        { "nothing", juce::MemoryBlock(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (sound (c.archive), c.sound) << c.what;

    // Every entry name counts, also the last one.
    EXPECT_FALSE (sound (test::rawZip ({ { "App/EULA.txt", "the licence" }, { "App/\xe9", "x" } })));
}
} // namespace qln::setup
