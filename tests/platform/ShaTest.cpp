#include "platform/Sha.h"

#include "support/TestBytes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>

#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace qln
{
namespace
{
using testbytes::toHex;

/** A temporary file with the given bytes, deleted with the object, and a descriptor reading it, left at
    the file's end: the digest is taken from the start whatever the position. */
struct ScratchFile
{
    explicit ScratchFile (const std::vector<std::uint8_t>& bytes)
    {
        if (bytes.empty())
            file.getFile().create(); // replaceWithData deletes the file when given no bytes
        else
            file.getFile().replaceWithData (bytes.data(), bytes.size());

        descriptor = ::open (file.getFile().getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        ::lseek (descriptor, 0, SEEK_END);
    }

    ~ScratchFile() { ::close (descriptor); }

    ScratchFile (const ScratchFile&) = delete;
    ScratchFile& operator= (const ScratchFile&) = delete;

    juce::TemporaryFile file { ".bin" };
    int descriptor = -1;
};

/** OpenSSL's one-shot digest of a whole buffer: an independent path to compare the blockwise reader with. */
juce::String referenceSha256 (const std::vector<std::uint8_t>& bytes)
{
    std::array<unsigned char, 32> digest {};
    unsigned int digestBytes = 0;
    EXPECT_EQ (EVP_Digest (bytes.data(), bytes.size(), digest.data(), &digestBytes, EVP_sha256(), nullptr), 1);
    return toHex (digest);
}

std::vector<std::uint8_t> bytesOf (const char* text) { return { text, text + std::strlen (text) }; }
} // namespace

TEST (Sha512, MatchesPublishedDigests)
{
    // FIPS 180-2, appendix C (SHA-512 of "abc"), and the digest of no data.
    struct Case
    {
        const char* message;
        const char* digest;
    };
    const Case cases[] = {
        { "abc", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4"
                 "423643ce80e2a9ac94fa54ca49f" },
        { "", "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd"
              "47417a81a538327af927da3e" },
    };

    for (const auto& c : cases)
    {
        Sha512Digest digest {};
        ASSERT_TRUE (sha512 (c.message, std::strlen (c.message), digest));
        EXPECT_EQ (toHex (digest), juce::String (c.digest)) << c.message;
    }
}

TEST (Sha256OfDescriptor, MatchesPublishedDigests)
{
    // FIPS 180-2, appendix B (SHA-256 of "abc"), and the digest of an empty file.
    struct Case
    {
        const char* content;
        const char* digest;
    };
    const Case cases[] = {
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
    };

    for (const auto& c : cases)
    {
        const ScratchFile scratch (bytesOf (c.content));
        int calls = 0;
        EXPECT_EQ (sha256OfDescriptor (scratch.descriptor,
                       [&calls] (double)
                       {
                           ++calls;
                           return true;
                       }),
            juce::String (c.digest));
        EXPECT_EQ (calls, std::strlen (c.content) > 0 ? 1 : 0) << "one progress call per non-empty block";
    }
}

// Block edges are where a reader loses or repeats bytes; the progress fractions follow the blocks.
TEST (Sha256OfDescriptor, HashesAcrossBlockEdgesAndReportsEachBlock)
{
    std::mt19937 random (3);
    const std::size_t block = (std::size_t) sha256BlockBytes;

    for (const auto size : { block - 1, block, block + 1, 2 * block + 3 })
    {
        std::vector<std::uint8_t> bytes (size);
        for (auto& b : bytes)
            b = (std::uint8_t) random();

        const ScratchFile scratch (bytes);
        std::vector<double> fractions;
        const auto digest = sha256OfDescriptor (scratch.descriptor,
            [&fractions] (double f)
            {
                fractions.push_back (f);
                return true;
            });

        EXPECT_EQ (digest, referenceSha256 (bytes)) << size << " bytes";

        const auto blocks = (size + block - 1) / block;
        ASSERT_EQ (fractions.size(), blocks) << size << " bytes";
        for (std::size_t i = 0; i < blocks; ++i)
            EXPECT_DOUBLE_EQ (fractions[i], (double) std::min (size, (i + 1) * block) / (double) size)
                << size << " bytes, block " << i;
    }
}

TEST (Sha256OfDescriptor, StopsWithNoDigestWhenCancelled)
{
    const ScratchFile scratch (std::vector<std::uint8_t> (2 * (std::size_t) sha256BlockBytes + 1, 0x5a));

    for (const auto lastCall : { 1, 3 }) // cancel after the first block, or after the last one
    {
        int calls = 0;
        const auto digest = sha256OfDescriptor (scratch.descriptor, [&] (double) { return ++calls < lastCall; });
        EXPECT_EQ (digest, juce::String()) << "cancelled at call " << lastCall;
        EXPECT_EQ (calls, lastCall);
    }
}

TEST (Sha256OfDescriptor, NoFileHasNoDigest) { EXPECT_EQ (sha256OfDescriptor (-1, nullptr), juce::String()); }
} // namespace qln
