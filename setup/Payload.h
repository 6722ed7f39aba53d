#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace qln::setup
{
/** The archive the setup installs from, carried at the end of the setup program's own file.

    This platform's programs have no resources, so the build appends the ZIP archive to the linked setup
    program, followed by a trailer: the archive's length in bytes as 20 decimal digits (leading zeros)
    and the 16 characters of `marker`. The file is memory-mapped read-only and the archive is read in
    place, never copied. cmake/SetupPayload.cmake writes the same trailer.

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

    /** The trailer that follows an archive of `archiveBytes` bytes. */
    static juce::MemoryBlock trailerFor (juce::uint64 archiveBytes);

    static constexpr const char* marker = "norvo-payload-v1";
    static constexpr size_t lengthDigits = 20, markerBytes = 16, trailerBytes = lengthDigits + markerBytes;

private:
    std::unique_ptr<juce::MemoryMappedFile> mapping;
    const void* data = nullptr;
    size_t size = 0;

    JUCE_DECLARE_NON_COPYABLE (Payload)
};
} // namespace qln::setup
