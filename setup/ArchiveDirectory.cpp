#include "setup/ArchiveDirectory.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace qln::setup
{
namespace
{
// ZIP layout (PKWARE APPNOTE 4.3.12 and 4.3.16): signatures, record sizes and field offsets.
constexpr std::uint32_t directoryHeaderSignature = 0x02014b50;
constexpr std::uint32_t endRecordSignature = 0x06054b50;
constexpr std::size_t endRecordBytes = 22;
constexpr std::size_t directoryHeaderBytes = 46;

std::uint32_t littleEndian16 (const unsigned char* p) noexcept
{
    return (std::uint32_t) juce::ByteOrder::littleEndianShort (p);
}

std::uint32_t littleEndian32 (const unsigned char* p) noexcept
{
    return (std::uint32_t) juce::ByteOrder::littleEndianInt (p);
}

bool isContinuation (unsigned char byte) noexcept { return (byte & 0xc0) == 0x80; }

/** The number of bytes of the sound character at `p` (at most `left` bytes available), 0 when the
    bytes there are no valid UTF-8 or encode a control character. RFC 3629, section 4. */
std::size_t soundCharacterBytes (const unsigned char* p, std::size_t left) noexcept
{
    const auto lead = p[0];

    if (lead < 0x80)
        return lead >= 0x20 && lead != 0x7f ? 1 : 0;

    // The smallest and largest second byte each lead allows: this excludes overlong forms (E0, F0),
    // surrogate halves (ED) and code points beyond U+10FFFF (F4) in one place.
    unsigned char low = 0x80, high = 0xbf;
    std::size_t length = 0;

    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    }
    else
        return 0; // a continuation byte, an overlong lead (C0, C1) or no lead at all (F5..FF)

    if (left < length || p[1] < low || p[1] > high)
        return 0;

    for (std::size_t i = 2; i < length; ++i)
        if (! isContinuation (p[i]))
            return 0;

    // U+0080..U+009F, the C1 controls, are C2 80..C2 9F.
    if (lead == 0xc2 && p[1] <= 0x9f)
        return 0;

    return length;
}
} // namespace

bool isSoundEntryName (const char* name, std::size_t length) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (name);

    for (std::size_t at = 0; at < length;)
    {
        const auto step = soundCharacterBytes (bytes + at, length - at);

        if (step == 0)
            return false;

        at += step;
    }

    return true;
}

namespace
{
/** Walks the directory as hasSoundDirectory describes it and hands every header (at its signature) to
    `visit`; false when the layout is not the one described or `visit` refuses a header. */
template <typename Visit>
bool walkDirectory (const void* archive, std::size_t size, Visit&& visit)
{
    if (archive == nullptr || size < endRecordBytes)
        return false;

    const auto* bytes = static_cast<const unsigned char*> (archive);
    const auto endRecord = size - endRecordBytes;
    const auto* end = bytes + endRecord;

    // Signature, this disk, the directory's disk, entries on this disk, all entries, directory size,
    // directory offset, comment length.
    if (littleEndian32 (end) != endRecordSignature || littleEndian16 (end + 4) != 0 || littleEndian16 (end + 6) != 0
        || littleEndian16 (end + 8) != littleEndian16 (end + 10) || littleEndian16 (end + 20) != 0)
        return false;

    const auto entries = littleEndian16 (end + 10);
    const std::size_t directorySize = littleEndian32 (end + 12);
    const std::size_t directoryStart = littleEndian32 (end + 16);

    if (directoryStart > endRecord || endRecord - directoryStart != directorySize)
        return false;

    auto at = directoryStart;

    for (std::uint32_t i = 0; i < entries; ++i)
    {
        if (endRecord - at < directoryHeaderBytes)
            return false;

        const auto* header = bytes + at;

        if (littleEndian32 (header) != directoryHeaderSignature)
            return false;

        const std::size_t nameBytes = littleEndian16 (header + 28);
        const auto headerBytes =
            directoryHeaderBytes + nameBytes + littleEndian16 (header + 30) + littleEndian16 (header + 32);

        if (endRecord - at < headerBytes || ! visit (header, nameBytes))
            return false;

        at += headerBytes;
    }

    return at == endRecord;
}
} // namespace

bool hasSoundDirectory (const void* archive, std::size_t size) noexcept
{
    return walkDirectory (archive, size,
        [] (const unsigned char* header, std::size_t nameBytes)
        { return isSoundEntryName (reinterpret_cast<const char*> (header + directoryHeaderBytes), nameBytes); });
}

std::vector<std::uint32_t> directoryChecksums (const void* archive, std::size_t size)
{
    std::vector<std::uint32_t> checksums;

    const auto sound = walkDirectory (archive, size,
        [&] (const unsigned char* header, std::size_t)
        {
            checksums.push_back (littleEndian32 (header + 16));
            return true;
        });

    return sound ? checksums : std::vector<std::uint32_t> {};
}
} // namespace qln::setup
