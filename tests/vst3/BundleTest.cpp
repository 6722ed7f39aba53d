// The bundle folder as the setup's payload carries it: its files, the folder settings and the icon.
#include "Vst3Testing.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace qln
{
namespace
{
/** A little-endian reader over a file's bytes; reading past the end fails the test. */
class LittleEndianReader
{
public:
    explicit LittleEndianReader (const juce::MemoryBlock& block)
        : bytes (block)
    {
    }

    int u8 (size_t offset) const { return check (offset, 1) ? (int) (juce::uint8) bytes[offset] : -1; }
    int u16 (size_t offset) const { return check (offset, 2) ? u8 (offset) | (u8 (offset + 1) << 8) : -1; }
    juce::int64 u32 (size_t offset) const
    {
        return check (offset, 4) ? (juce::int64) u16 (offset) | ((juce::int64) u16 (offset + 2) << 16) : -1;
    }

private:
    bool check (size_t offset, size_t length) const
    {
        const auto inside = offset + length <= bytes.getSize();
        EXPECT_TRUE (inside) << "read of " << length << " at " << offset << " past " << bytes.getSize();
        return inside;
    }

    const juce::MemoryBlock& bytes;
};

constexpr int bitmapHeaderBytes = 40;
constexpr int bytesPerPixel = 4;                                   // blue, green, red, alpha
int maskRowBytes (int widthPx) { return (widthPx + 31) / 32 * 4; } // 1-bit rows padded to 32-bit words
} // namespace

// Hosts find the module only as Contents/<architecture>-linux/<bundle name>.so; the other files are
// the module information and Explorer's folder icon, which the setup installs with the bundle.
TEST (Bundle, HoldsTheModuleAndItsFourCompanionFilesOnly)
{
    const auto bundle = test::vst3Bundle();
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    EXPECT_EQ (bundle.getFileName(), juce::String (test::pluginName) + ".vst3");

    juce::StringArray files;
    for (const auto& entry : juce::RangedDirectoryIterator (bundle, true, "*", juce::File::findFiles))
        files.add (entry.getFile().getRelativePathFrom (bundle));
    files.sort (true);

    EXPECT_EQ (files.joinIntoString ("\n"),
        juce::StringArray ({ "Contents/Resources/moduleinfo.json", "Contents/x86_64-linux/norvo Quillon.so",
                               "desktop.ini", "Plugin.ico" })
            .joinIntoString ("\n"));
}

TEST (Bundle, DesktopIniIsExplorersFourLines)
{
    EXPECT_EQ (test::vst3Bundle().getChildFile ("desktop.ini").loadFileAsString(),
        "[.ShellClassInfo]\r\nIconResource=Plugin.ico,0\r\nIconFile=Plugin.ico\r\nIconIndex=0\r\n");
}

// 16, 32 and 48 px as 32-bit bitmaps, 256 px as PNG: the images Explorer picks from. Each is the
// artwork on a transparent background (a rounded tile: the corners are clear, the middle is not).
TEST (Bundle, PluginIcoHoldsFourImagesOfTheArtwork)
{
    juce::MemoryBlock ico;
    ASSERT_TRUE (test::vst3Bundle().getChildFile ("Plugin.ico").loadFileAsData (ico));
    const LittleEndianReader read (ico);

    constexpr int directoryHeaderBytes = 6, directoryEntryBytes = 16, largestPx = 256;
    ASSERT_EQ (read.u16 (0), 0);
    ASSERT_EQ (read.u16 (2), 1); // an icon, not a cursor
    const int sizesPx[] = { 16, 32, 48, largestPx };
    ASSERT_EQ (read.u16 (4), (int) std::size (sizesPx));

    // The images follow the directory back to back and fill the file.
    juce::int64 expectedOffset = directoryHeaderBytes + directoryEntryBytes * (int) std::size (sizesPx);
    for (size_t i = 0; i < std::size (sizesPx); ++i)
    {
        const int size = sizesPx[i];
        const auto entry = directoryHeaderBytes + directoryEntryBytes * i;
        const auto bytes = read.u32 (entry + 8);
        const auto offset = read.u32 (entry + 12);
        SCOPED_TRACE (juce::String (size) + " px");

        EXPECT_EQ (read.u8 (entry), size % largestPx); // 0 stands for 256
        EXPECT_EQ (read.u8 (entry + 1), size % largestPx);
        EXPECT_EQ (read.u16 (entry + 4), 1); // planes
        EXPECT_EQ (read.u16 (entry + 6), 8 * bytesPerPixel);
        ASSERT_EQ (offset, expectedOffset);
        ASSERT_LE (offset + bytes, (juce::int64) ico.getSize());
        expectedOffset += bytes;

        if (size == largestPx)
        {
            juce::MemoryInputStream png (ico.begin() + offset, (size_t) bytes, false);
            juce::PNGImageFormat format;
            ASSERT_TRUE (format.canUnderstand (png));
            png.setPosition (0);
            const auto image = format.decodeImage (png);
            ASSERT_EQ (image.getWidth(), size);
            ASSERT_EQ (image.getHeight(), size);
            EXPECT_TRUE (image.hasAlphaChannel());
            EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
            EXPECT_EQ (image.getPixelAt (size / 2, size / 2).getAlpha(), 255);
            continue;
        }

        ASSERT_EQ (bytes, bitmapHeaderBytes + size * size * bytesPerPixel + maskRowBytes (size) * size);
        EXPECT_EQ (read.u32 (offset), bitmapHeaderBytes);
        EXPECT_EQ (read.u32 (offset + 4), size);
        EXPECT_EQ (read.u32 (offset + 8), 2 * size); // colour and mask rows together
        EXPECT_EQ (read.u16 (offset + 12), 1);
        EXPECT_EQ (read.u16 (offset + 14), 8 * bytesPerPixel);
        EXPECT_EQ (read.u32 (offset + 16), 0); // uncompressed

        // Rows run bottom-up, alpha last in each pixel; the mask marks the clear pixels.
        const auto alphaAt = [&] (int x, int y) {
            return read.u8 (
                (size_t) (offset + bitmapHeaderBytes + ((size - 1 - y) * size + x + 1) * bytesPerPixel - 1));
        };
        const auto maskedAt = [&] (int x, int y)
        {
            const auto maskStart = offset + bitmapHeaderBytes + size * size * bytesPerPixel;
            return (read.u8 ((size_t) (maskStart + (size - 1 - y) * maskRowBytes (size) + x / 8)) & (0x80 >> (x % 8)))
                   != 0;
        };
        for (const auto& [x, y] : { std::pair { 0, 0 }, { size - 1, 0 }, { 0, size - 1 }, { size - 1, size - 1 } })
        {
            EXPECT_EQ (alphaAt (x, y), 0) << x << "," << y;
            EXPECT_TRUE (maskedAt (x, y)) << x << "," << y;
        }
        EXPECT_EQ (alphaAt (size / 2, size / 2), 255);
        EXPECT_FALSE (maskedAt (size / 2, size / 2));
    }
    EXPECT_EQ (expectedOffset, (juce::int64) ico.getSize());
}
} // namespace qln
