#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace qln::setup
{
/** The archive the setup installs from, carried at the end of the setup program's own file.

    This platform's programs have no resources, so the build appends the ZIP archive to the linked setup
    program, followed by a trailer: the archive's length in bytes as 20 decimal digits (leading zeros),
    the archive's SHA-256 as 64 lower-case hexadecimal digits and the 16 characters of `marker`. The
    file is memory-mapped read-only and the archive is read in place, never copied.
    cmake/AppendPayload.cmake writes the same trailer.

    The length alone cannot tell a damaged download from a sound one: a flipped bit inside the archive,
    or a length one byte off, still finds "an archive". The digest covers exactly the bytes the length
    names, so the setup checks it (isIntact) before it writes anything.

    Any thread; the bytes stay valid while the object lives. */
class Payload
{
public:
    /** Maps `program` and finds the archive at its end. Empty when the file cannot be mapped, has no
        trailer, or its trailer names more bytes than the file holds before it. */
    explicit Payload (const juce::File& program);

    /** The running program's own file, as the system keeps it open for the process (so the archive is
        found even after the file was renamed or replaced on the disk). */
    static juce::File runningProgramImage();

    bool isEmpty() const noexcept { return size == 0; }
    const void* getData() const noexcept { return data; }
    size_t getSize() const noexcept { return size; }

    /** True when the archive's SHA-256 is the one its trailer gives. Hashes the whole archive. */
    bool isIntact() const;

    /** The trailer that follows `archive`. */
    static juce::MemoryBlock trailerFor (const juce::MemoryBlock& archive);

    /** The trailer of an archive of `archiveBytes` bytes whose SHA-256 is `digest` (64 hexadecimal digits). */
    static juce::MemoryBlock trailerFor (juce::uint64 archiveBytes, const juce::String& digest);

    static constexpr const char* marker = "norvo-payload-v2";
    static constexpr size_t lengthDigits = 20, digestDigits = 64, markerBytes = 16,
                            trailerBytes = lengthDigits + digestDigits + markerBytes;

private:
    std::unique_ptr<juce::MemoryMappedFile> mapping;
    const void* data = nullptr;
    size_t size = 0;
    juce::String expectedDigest;

    JUCE_DECLARE_NON_COPYABLE (Payload)
};
} // namespace qln::setup
