#include "tools/icon/IconFile.h"

namespace qln::vst3
{
namespace
{
constexpr int largestSizePx = 256;  // the largest image an icon file holds; stored as PNG
constexpr int iconResourceType = 1; // 1 = icon (2 would be a cursor)
constexpr int directoryHeaderBytes = 6;
constexpr int directoryEntryBytes = 16;
constexpr int bitmapHeaderBytes = 40; // BITMAPINFOHEADER
constexpr int bytesPerPixel = 4;      // blue, green, red, alpha
constexpr int bitsPerPixel = 8 * bytesPerPixel;

/** Bytes of one row of a 1-bit mask: rows are padded to whole 32-bit words. */
int maskRowBytes (int widthPx) { return (widthPx + 31) / 32 * 4; }

/** The bitmap form of an icon image: header, colour rows, then the mask rows, both bottom-up. */
juce::MemoryBlock bitmapImage (const juce::Image& image)
{
    const int size = image.getWidth();
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    juce::MemoryOutputStream out;
    out.writeInt (bitmapHeaderBytes);
    out.writeInt (size);     // width
    out.writeInt (2 * size); // height: colour rows and mask rows together
    out.writeShort (1);      // planes
    out.writeShort (bitsPerPixel);
    out.writeInt (0); // BI_RGB, uncompressed
    out.writeInt (size * size * bytesPerPixel + maskRowBytes (size) * size);
    for (int unused = 0; unused < 4; ++unused)
        out.writeInt (0); // resolution x and y, palette sizes

    for (int y = size - 1; y >= 0; --y)
    {
        for (int x = 0; x < size; ++x)
        {
            const auto colour = pixels.getPixelColour (x, y); // straight (not premultiplied) alpha
            out.writeByte ((char) colour.getBlue());
            out.writeByte ((char) colour.getGreen());
            out.writeByte ((char) colour.getRed());
            out.writeByte ((char) colour.getAlpha());
        }
    }

    for (int y = size - 1; y >= 0; --y)
    {
        std::vector<juce::uint8> row ((size_t) maskRowBytes (size), 0);
        for (int x = 0; x < size; ++x)
            if (pixels.getPixelColour (x, y).getAlpha() == 0)
                row[(size_t) (x / 8)] |= (juce::uint8) (0x80 >> (x % 8));
        out.write (row.data(), row.size());
    }

    return out.getMemoryBlock();
}

juce::MemoryBlock pngImage (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}
} // namespace

juce::String writeIconFile (const std::vector<juce::Image>& images, juce::MemoryBlock& file)
{
    if (images.empty())
        return "an icon file needs at least one image";

    std::vector<juce::MemoryBlock> encoded;
    for (const auto& image : images)
    {
        const int size = image.getWidth();
        if (! image.isValid() || image.getHeight() != size || size > largestSizePx)
            return "icon images must be square and at most " + juce::String (largestSizePx) + " pixels";

        const auto argb = image.convertedToFormat (juce::Image::ARGB);
        encoded.push_back (size == largestSizePx ? pngImage (argb) : bitmapImage (argb));
        if (encoded.back().isEmpty())
            return "cannot encode the " + juce::String (size) + " pixel icon image";
    }

    juce::MemoryOutputStream out;
    out.writeShort (0); // reserved
    out.writeShort (iconResourceType);
    out.writeShort ((short) images.size());

    auto offset = directoryHeaderBytes + directoryEntryBytes * (int) images.size();
    for (size_t i = 0; i < images.size(); ++i)
    {
        const int size = images[i].getWidth();
        out.writeByte ((char) (size == largestSizePx ? 0 : size)); // width; 0 stands for 256
        out.writeByte ((char) (size == largestSizePx ? 0 : size)); // height
        out.writeByte (0);                                         // no palette
        out.writeByte (0);                                         // reserved
        out.writeShort (1);                                        // planes
        out.writeShort (bitsPerPixel);
        out.writeInt ((int) encoded[i].getSize());
        out.writeInt (offset);
        offset += (int) encoded[i].getSize();
    }

    for (const auto& block : encoded)
        out << block;

    file = out.getMemoryBlock();
    return {};
}
} // namespace qln::vst3
