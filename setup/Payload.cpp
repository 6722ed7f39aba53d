/*
 * Finds an archive appended to a program file, which ends with a trailer of zero-padded decimal
 * length digits, a hex digest and a marker, with the archive's bytes just before it. The
 * constructor maps the file read-only and sets data only when the trailer parses. isIntact hashes
 * those mapped bytes against the stored digest, and trailerFor builds the same trailer for an
 * archive that is being appended.
 */
#include "setup/Payload.h"

#include "platform/Sha.h"

#include <cstring>

namespace qln::setup
{
// Keeps markerBytes, and with it the trailer layout, in step with the marker text at compile time.
static_assert (std::char_traits<char>::length (Payload::marker) == Payload::markerBytes);

Payload::Payload (const juce::File& program)
{
    mapping = std::make_unique<juce::MemoryMappedFile> (program, juce::MemoryMappedFile::readOnly);

    const auto* bytes = static_cast<const char*> (mapping->getData());
    const auto fileBytes = mapping->getSize();

    if (bytes == nullptr || fileBytes < trailerBytes)
        return;

    const auto* trailer = bytes + fileBytes - trailerBytes;

    if (std::memcmp (trailer + lengthDigits + digestDigits, marker, markerBytes) != 0)
        return;

    const juce::String digest (trailer + lengthDigits, digestDigits);

    if (! digest.containsOnly ("0123456789abcdef"))
        return;

    juce::uint64 archiveBytes = 0;

    for (size_t i = 0; i < lengthDigits; ++i)
    {
        const auto digit = trailer[i];

        // 20 digits can exceed 64 bits; anything beyond the file's size is refused before it overflows.
        if (digit < '0' || digit > '9' || archiveBytes > fileBytes)
            return;

        archiveBytes = archiveBytes * 10 + (juce::uint64) (digit - '0');
    }

    // With the archive no larger than fileBytes - trailerBytes, data below stays inside the
    // mapping, which the object keeps alive.
    if (archiveBytes > fileBytes - trailerBytes)
        return;

    data = trailer - archiveBytes;
    size = (size_t) archiveBytes;
    expectedDigest = digest;
}

bool Payload::isIntact() const { return ! isEmpty() && sha256Of (data, size) == expectedDigest; }

juce::File Payload::runningProgramImage() { return juce::File ("/proc/self/exe"); }

juce::MemoryBlock Payload::trailerFor (const juce::MemoryBlock& archive)
{
    return trailerFor (archive.getSize(), sha256Of (archive.getData(), archive.getSize()));
}

juce::MemoryBlock Payload::trailerFor (juce::uint64 archiveBytes, const juce::String& digest)
{
    // Fixed width, so the reader finds the digest and the marker at fixed offsets; e.g. 4096
    // becomes leading zeros then 4096.
    auto length = juce::String ((juce::int64) archiveBytes).paddedLeft ('0', (int) lengthDigits);
    jassert ((size_t) length.length() == lengthDigits && (size_t) digest.length() == digestDigits);

    juce::MemoryBlock trailer;
    trailer.append (length.toRawUTF8(), lengthDigits);
    trailer.append (digest.toRawUTF8(), digestDigits);
    trailer.append (marker, markerBytes);
    return trailer;
}
} // namespace qln::setup
