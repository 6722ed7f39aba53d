#include "setup/Payload.h"

#include "PayloadArchive.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qln::setup
{
TEST (Payload, TheTrailerIsTheLengthInTwentyDigitsThenTheMarker)
{
    const auto trailer = Payload::trailerFor (1234);
    EXPECT_EQ (trailer.toString(), "00000000000000001234norvo-payload-v1");
    EXPECT_EQ (trailer.getSize(), Payload::trailerBytes);
}

TEST (Payload, IsReadInPlaceFromTheEndOfTheProgramFile)
{
    test::TestRoot root;
    const juce::MemoryBlock archive ("archive bytes", 13);
    const auto program = test::writeSetupProgram (root.folder.getChildFile ("setup"), { "program", 7 }, archive);

    const Payload payload (program);

    ASSERT_EQ (payload.getSize(), archive.getSize());
    EXPECT_EQ (std::memcmp (payload.getData(), archive.getData(), archive.getSize()), 0);
}

TEST (Payload, AnythingButAWholeTrailerMeansNoPayload)
{
    test::TestRoot root;
    const auto validTrailer = Payload::trailerFor (4).toString();

    struct Case { const char* name; juce::String fileText; };
    const Case cases[] = {
        { "a missing file", {} },
        { "a program without a trailer", "just a program" },
        { "a trailer shorter than its form", "0004norvo-payload-v1" },
        { "another marker", "prog" + validTrailer.replace ("norvo", "nurvo") },
        { "a length with a non-digit", "prog" + validTrailer.replace ("00004", "0000x") },
        { "a length beyond the file", "prog" + Payload::trailerFor (5).toString() },
        { "a length beyond 64 bits", "prog99999999999999999999norvo-payload-v1" },
        { "an empty archive", Payload::trailerFor (0).toString() },
    };

    for (const auto& c : cases)
    {
        const auto file = root.folder.getChildFile ("setup");
        file.deleteFile();
        if (c.fileText.isNotEmpty())
            file.replaceWithText (c.fileText);

        EXPECT_TRUE (Payload (file).isEmpty()) << c.name;
    }

    root.folder.getChildFile ("setup").replaceWithText ("prog" + validTrailer);
    EXPECT_EQ (Payload (root.folder.getChildFile ("setup")).getSize(), 4u);
}
} // namespace qln::setup
