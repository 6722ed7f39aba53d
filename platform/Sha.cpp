/*
 * Computes SHA-512 and SHA-256 digests through OpenSSL's EVP interface. The two one-shot functions
 * hash a memory buffer with EVP_Digest. sha256OfDescriptor instead feeds a file to a digest
 * context block by block with pread at its own running offset, so the descriptor's file position
 * never moves, and it reports progress after each block. Every failure gives false or an empty
 * string rather than a partial result.
 */
#include "platform/Sha.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace qln
{
namespace
{
// Lets unique_ptr free the OpenSSL context on every return path, including the early failures.
struct DigestContextDeleter
{
    void operator() (EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free (context); }
};

using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;
} // namespace

bool sha512 (const void* data, std::size_t size, Sha512Digest& digest) noexcept
{
    unsigned int digestBytes = 0;
    // Also checks the written length, so a digest shorter than 64 bytes is never taken as
    // complete.
    return EVP_Digest (data, size, digest.data(), &digestBytes, EVP_sha512(), nullptr) == 1
           && digestBytes == digest.size();
}

juce::String sha256Of (const void* data, std::size_t size)
{
    // Sized for the largest digest the library can write; SHA-256 fills 32 of these bytes.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int digestBytes = 0;

    if (EVP_Digest (data, size, digest.data(), &digestBytes, EVP_sha256(), nullptr) != 1)
        return {};

    // Only the digestBytes actually written are converted; a separator width of 0 turns 32 bytes
    // into 64 contiguous hex digits.
    return juce::String::toHexString (digest.data(), (int) digestBytes, 0);
}

juce::String sha256OfDescriptor (int descriptor, const HashProgress& progress)
{
    struct stat info
    {
    };

    // fstat gives the size used for the progress fractions and refuses a descriptor that refers to
    // no file.
    if (descriptor < 0 || ::fstat (descriptor, &info) != 0)
        return {};

    DigestContext context (EVP_MD_CTX_new());

    if (context == nullptr || EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) != 1)
        return {};

    // The fraction is taken against the size at the start; an empty file has no block to report.
    const auto fileBytes = (double) std::max<juce::int64> ((juce::int64) info.st_size, 1);
    std::vector<char> block ((std::size_t) sha256BlockBytes);
    juce::int64 hashedBytes = 0;

    for (;;)
    {
        // A read error ends the data like the end of the file.
        const auto readBytes = ::pread (descriptor, block.data(), block.size(), (off_t) hashedBytes);

        // An interrupted read is retried at the same offset, since hashedBytes has not moved.
        if (readBytes < 0 && errno == EINTR)
            continue;

        if (readBytes <= 0)
            break;

        if (EVP_DigestUpdate (context.get(), block.data(), (std::size_t) readBytes) != 1)
            return {};

        // hashedBytes is also the next pread offset: after one full block, the next read starts at
        // 1,048,576.
        hashedBytes += readBytes;

        // A 3 MiB file reports 1/3, 2/3 and 1; a file that grew after fstat can report above 1.
        if (progress != nullptr && ! progress ((double) hashedBytes / fileBytes))
            return {};
    }

    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int digestBytes = 0;

    if (EVP_DigestFinal_ex (context.get(), digest.data(), &digestBytes) != 1)
        return {};

    return juce::String::toHexString (digest.data(), (int) digestBytes, 0);
}
} // namespace qln
