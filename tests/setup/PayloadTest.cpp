/*
 * Checks how Payload finds the archive that is appended to a setup program. writeSetupProgram
 * appends the archive and the trailer from trailerFor. Payload reads the trailer from the file's
 * end, takes its 20-digit length and its digest, and exposes that many bytes before the trailer. A
 * malformed trailer leaves the payload empty; a well-formed one whose digest disagrees with the
 * named bytes gives a payload that is not intact.
 */
#include "setup/Payload.h"

#include "PayloadArchive.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qln::setup
{
TEST (Payload, TheTrailerIsTheLengthInTwentyDigitsTheDigestThenTheMarker)
{
    // SHA-256 of "abc" (FIPS 180-2, appendix B.1).
    const auto trailer = Payload::trailerFor (juce::MemoryBlock ("abc", 3));
    // The length is zero-padded to 20 decimal digits, the digest is 64 lowercase hex digits and
    // the marker is 16 characters, so the trailer is 100 bytes, which trailerBytes must equal.
    EXPECT_EQ (trailer.toString(), "00000000000000000003"
                                   "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
                                   "norvo-payload-v2");
    EXPECT_EQ (trailer.getSize(), Payload::trailerBytes);
}

TEST (Payload, IsReadInPlaceFromTheEndOfTheProgramFile)
{
    test::TestRoot root;
    const juce::MemoryBlock archive ("archive bytes", 13);
    // The file holds 7 program bytes, then the 13 archive bytes, then the trailer; the payload
    // must be exactly those 13 bytes, located by the trailer's length.
    const auto program = test::writeSetupProgram (root.folder.getChildFile ("setup"), { "program", 7 }, archive);

    const Payload payload (program);

    ASSERT_EQ (payload.getSize(), archive.getSize());
    EXPECT_EQ (std::memcmp (payload.getData(), archive.getData(), archive.getSize()), 0);
}

TEST (Payload, AnythingButAWholeTrailerMeansNoPayload)
{
    test::TestRoot root;
    const auto validTrailer = Payload::trailerFor (juce::MemoryBlock ("prog", 4)).toString();
    // Characters 20 to 83 of the trailer are the digest, right after the 20-digit length; the
    // cases below reuse it to break a trailer in just one part.
    const auto digest = validTrailer.substring (20, 84);

    struct Case
    {
        const char* name;
        juce::String fileText;
    };
    const Case cases[] = {
        { "a missing file", {} },
        { "a program without a trailer", "just a program" },
        { "a trailer shorter than its form", "0004" + digest + "norvo-payload-v2" },
        { "the former trailer without a digest", "prog00000000000000000004norvo-payload-v1" },
        { "another marker", "prog" + validTrailer.replace ("norvo", "nurvo") },
        { "a length with a non-digit", "prog" + validTrailer.replace ("00004", "0000x") },
        { "a digest that is no hexadecimal", "prog" + validTrailer.replace (digest, digest.toUpperCase()) },
        { "a length beyond the file", "prog" + Payload::trailerFor (5, digest).toString() },
        { "a length beyond 64 bits", "prog99999999999999999999" + digest + "norvo-payload-v2" },
        { "an empty archive", Payload::trailerFor (juce::MemoryBlock()).toString() },
    };

    for (const auto& c : cases)
    {
        const auto file = root.folder.getChildFile ("setup");
        file.deleteFile();
        if (c.fileText.isNotEmpty())
            file.replaceWithText (c.fileText);

        EXPECT_TRUE (Payload (file).isEmpty()) << c.name;
    }

    // With the 4 bytes "prog" in front, the same trailer is whole: its length of 4 fits the file
    // and its digest matches, so the payload is 4 bytes and intact.
    root.folder.getChildFile ("setup").replaceWithText ("prog" + validTrailer);
    const Payload payload (root.folder.getChildFile ("setup"));
    EXPECT_EQ (payload.getSize(), 4u);
    EXPECT_TRUE (payload.isIntact());
}

// The digest covers exactly the bytes the length names: any other byte, or a length one off, fails it.
TEST (Payload, IsIntactOnlyWhenTheDigestMatchesTheNamedBytes)
{
    test::TestRoot root;
    const auto file = root.folder.getChildFile ("setup");
    const juce::MemoryBlock archive ("the archive's bytes", 19);
    const auto digest = Payload::trailerFor (archive).toString().substring (20, 84);

    struct Case
    {
        const char* name;
        juce::String fileText;
    };
    // The archive is 19 bytes after 7 bytes of program. A length of 20 or 18 shifts the named
    // range by one, and 26 names all 7 + 19 bytes, so each trailer is well formed but its digest
    // covers other bytes.
    const Case cases[] = {
        { "a flipped bit",
            "program" + juce::String ("the archive's bytez") + Payload::trailerFor (archive).toString() },
        { "a length one byte long", "program" + archive.toString() + Payload::trailerFor (20, digest).toString() },
        { "a length one byte short", "program" + archive.toString() + Payload::trailerFor (18, digest).toString() },
        { "a length naming the whole file",
            "program" + archive.toString() + Payload::trailerFor (26, digest).toString() },
    };

    for (const auto& c : cases)
    {
        file.replaceWithText (c.fileText);
        const Payload payload (file);
        EXPECT_FALSE (payload.isEmpty()) << c.name;
        EXPECT_FALSE (payload.isIntact()) << c.name;
    }
}
} // namespace qln::setup
