#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace qln
{
/** A SHA-512 digest: 64 bytes. */
using Sha512Digest = std::array<std::uint8_t, 64>;

/** SHA-512 of `size` bytes at `data` (FIPS 180-4), through the system's crypto library.
    Returns false, leaving `digest` unspecified, when the library refuses. Any thread; reentrant. */
bool sha512 (const void* data, std::size_t size, Sha512Digest& digest) noexcept;

/** Called after each hashed block with the share of the file hashed so far (bytes hashed / file size);
    returning false stops the hashing. The download job answers "keep going" while nobody has cancelled. */
using HashProgress = std::function<bool (double fractionHashed)>;

/** SHA-256 of the file open at `descriptor` (FIPS 180-4) as 64 lower-case hexadecimal digits, read from its
    start whatever its position (which stays as it was), so that the very file that was hashed can be used
    afterwards.

    The file is read in blocks of `sha256BlockBytes` into one heap buffer, so an installer of any size
    never sits in memory whole; `progress` (may be empty) is called after every non-empty block. A read
    error ends the data like the end of the file, so a short read gives a digest that will not match.
    Returns an empty text for a descriptor that reads no file, when the library refuses, or when
    `progress` returned false. Any thread (the update pool thread in practice); blocking file I/O. */
juce::String sha256OfDescriptor (int descriptor, const HashProgress& progress);

/** SHA-256 of `size` bytes at `data` as 64 lower-case hexadecimal digits; empty when the library
    refuses. Any thread; reentrant. */
juce::String sha256Of (const void* data, std::size_t size);

/** Bytes read and hashed per step by sha256OfDescriptor: 1 MiB. */
inline constexpr int sha256BlockBytes = 1 << 20;
} // namespace qln
