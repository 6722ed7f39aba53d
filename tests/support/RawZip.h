#pragma once

#include <juce_core/juce_core.h>

#include <zlib.h> // crc32; link ZLIB::ZLIB

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qln::test
{
/** One entry of a ZIP archive written byte by byte: the name is taken as bytes, so a test can give an
    archive names that are no UTF-8 at all, which the framework's archive writer (it takes strings)
    cannot. */
struct RawZipEntry
{
    RawZipEntry (std::string entryName, std::string entryContent, bool isDeflated = true,
        std::optional<std::uint32_t> declared = std::nullopt, std::uint32_t mode = 0100644)
        : name (std::move (entryName))
        , content (std::move (entryContent))
        , deflated (isDeflated)
        , declaredSize (declared)
        , unixMode (mode)
    {
    }

    std::string name;                          // the name's bytes as stored
    std::string content;                       // the entry's data before compression
    bool deflated = true;                      // deflated, else stored
    std::optional<std::uint32_t> declaredSize; // an uncompressed size other than the content's
    std::uint32_t unixMode = 0100644;          // kept in the upper 16 bits of the external attributes
};

/** A ZIP archive of the entries, laid out as archive writers lay it out: local headers with the data,
    the central directory, the end record without a comment. Every entry carries 2025-02-10 12:30:00. */
inline juce::MemoryBlock rawZip (const std::vector<RawZipEntry>& entries)
{
    constexpr std::uint16_t dosTime = (12 << 11) | (30 << 5), dosDate = ((2025 - 1980) << 9) | (2 << 5) | 10;
    juce::MemoryOutputStream out;
    juce::MemoryOutputStream directory;

    const auto fields = [] (juce::OutputStream& to, const RawZipEntry& entry, const juce::MemoryBlock& data)
    {
        to.writeShort (20); // version needed
        to.writeShort (0);  // flags
        to.writeShort (entry.deflated ? 8 : 0);
        to.writeShort ((short) dosTime);
        to.writeShort ((short) dosDate);
        const auto* content = reinterpret_cast<const Bytef*> (entry.content.data());
        to.writeInt ((int) crc32 (0, content, (uInt) entry.content.size()));
        to.writeInt ((int) data.getSize());
        to.writeInt ((int) entry.declaredSize.value_or ((std::uint32_t) entry.content.size()));
        to.writeShort ((short) entry.name.size());
        to.writeShort (0); // extra field
    };

    for (const auto& entry : entries)
    {
        juce::MemoryBlock data;

        if (entry.deflated)
        {
            juce::MemoryOutputStream compressed (data, false);
            juce::GZIPCompressorOutputStream deflater (compressed, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
            deflater.write (entry.content.data(), entry.content.size());
            deflater.flush();
        }
        else
        {
            data.append (entry.content.data(), entry.content.size());
        }

        const auto offset = (int) out.getPosition();
        out.writeInt (0x04034b50);
        fields (out, entry, data);
        out.write (entry.name.data(), entry.name.size());
        out << data;

        directory.writeInt (0x02014b50);
        directory.writeShort (0x031e); // made by: Unix
        fields (directory, entry, data);
        directory.writeShort (0); // comment
        directory.writeShort (0); // disk
        directory.writeShort (0); // internal attributes
        directory.writeInt ((int) (entry.unixMode << 16));
        directory.writeInt (offset);
        directory.write (entry.name.data(), entry.name.size());
    }

    const auto directoryStart = (int) out.getPosition();
    out << directory.getMemoryBlock();
    out.writeInt (0x06054b50);
    out.writeShort (0);
    out.writeShort (0);
    out.writeShort ((short) entries.size());
    out.writeShort ((short) entries.size());
    out.writeInt ((int) directory.getDataSize());
    out.writeInt (directoryStart);
    out.writeShort (0); // comment
    return out.getMemoryBlock();
}
} // namespace qln::test
