#include "ui/Textures.h"

#include "ui/Random48.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qln::ui
{
namespace
{
// Brushed metal.
constexpr double grainLengthUnits = 60.0; // box-filter length along the grain: long, soft streaks
constexpr int minimumGrainLengthPixels = 4;
constexpr double streakContrast = 0.55;
constexpr double lineBrightnessSpread = 0.035; // each line a little lighter or darker than its neighbours
constexpr double highlightCentre = 0.7;        // the diagonal highlight runs where x/W + y/H = 0.7
constexpr double highlightSharpness = 2.2;
constexpr double highlightStrength = 0.05;
constexpr double topLift = 0.07, bottomDrop = 0.06; // vertical shading: lighter at the top, darker below
constexpr double metalPixelNoise = 0.03;
constexpr double coolerBlue = 1.01; // blue pushed 1 % cooler

// Panel grain.
constexpr double panelHeightUnits = 960.0;
constexpr std::uint64_t panelSeed = 7;
constexpr double rowNoise = 0.035;
constexpr double topGlow = 0.1, bottomShade = 0.08;
constexpr double grainStep = 0.08, grainMemory = 0.92; // a one-pole smoother along each row
constexpr double panelPixelNoise = 0.05;

int pixelsFor (double units, float scale) { return std::max (1, static_cast<int> (std::lround (units * scale))); }

juce::uint8 channel (double value) { return static_cast<juce::uint8> (std::clamp (std::lround (value), 0L, 255L)); }

void setOpaquePixel (juce::Image::BitmapData& bitmap, int x, int y, double red, double green, double blue)
{
    reinterpret_cast<juce::PixelARGB*> (bitmap.getPixelPointer (x, y))
        ->setARGB (255, channel (red), channel (green), channel (blue));
}

double centred (double u) noexcept { return u - 0.5; }
double signedUnit (double u) noexcept { return 2.0 * u - 1.0; }
} // namespace

juce::Image makeBrushedMetal (
    int width, int height, float scale, bool horizontalGrain, juce::Colour tint, std::uint32_t seed)
{
    const auto imageWidth = pixelsFor (width, scale);
    const auto imageHeight = pixelsFor (height, scale);
    const auto along = horizontalGrain ? imageWidth : imageHeight;
    const auto across = horizontalGrain ? imageHeight : imageWidth;
    const auto box = std::max (minimumGrainLengthPixels, static_cast<int> (std::lround (grainLengthUnits * scale)));

    const double red = tint.getRed(), green = tint.getGreen(), blue = tint.getBlue();

    juce::Image image (juce::Image::ARGB, imageWidth, imageHeight, false, juce::NativeImageType());
    juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

    Random48 random (seed);
    std::vector<double> noise (static_cast<size_t> (along + box + 1));
    std::vector<double> streak (static_cast<size_t> (along));

    for (int line = 0; line < across; ++line)
    {
        for (auto& value : noise)
            value = signedUnit (random.nextUnit());

        const auto lineOffset = signedUnit (random.nextUnit()) * lineBrightnessSpread;

        // Running box filter: the mean of noise[k .. k + box - 1].
        double sum = 0.0;
        for (int k = 0; k < box; ++k)
            sum += noise[static_cast<size_t> (k)];

        for (int k = 0; k < along; ++k)
        {
            streak[static_cast<size_t> (k)] = sum / box;
            sum += noise[static_cast<size_t> (k + box)] - noise[static_cast<size_t> (k)];
        }

        for (int k = 0; k < along; ++k)
        {
            const auto x = horizontalGrain ? k : line;
            const auto y = horizontalGrain ? line : k;
            const auto fx = static_cast<double> (x) / imageWidth;
            const auto fy = static_cast<double> (y) / imageHeight;
            const auto highlight = std::exp (-std::pow ((fx + fy - highlightCentre) * highlightSharpness, 2.0));
            const auto shading = (1.0 - fy) * topLift - fy * bottomDrop;
            const auto pixelNoise = centred (random.nextUnit()) * metalPixelNoise;
            const auto level = streak[static_cast<size_t> (k)] * streakContrast
                               + (highlight * highlightStrength + shading + 1.0 + lineOffset) + pixelNoise;

            setOpaquePixel (bitmap, x, y, level * red, level * green, level * blue * coolerBlue);
        }
    }

    return image;
}

juce::Image makePanelGrain (int width, float scale, juce::Colour tint)
{
    const auto imageWidth = pixelsFor (width, scale);
    const auto imageHeight = pixelsFor (panelHeightUnits, scale);
    const double red = tint.getRed(), green = tint.getGreen(), blue = tint.getBlue();

    juce::Image image (juce::Image::ARGB, imageWidth, imageHeight, false, juce::NativeImageType());
    juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

    Random48 random (panelSeed);
    std::vector<double> rowOffset (static_cast<size_t> (imageHeight));

    for (auto& offset : rowOffset)
        offset = centred (random.nextUnit()) * rowNoise;

    for (int row = 0; row < imageHeight; ++row)
    {
        const auto fy = static_cast<double> (row) / imageHeight;
        const auto base = topGlow * (1.0 - fy) * (1.0 - fy) - bottomShade * fy + 1.0;
        double smoothed = 0.0;

        for (int column = 0; column < imageWidth; ++column)
        {
            smoothed = centred (random.nextUnit()) * grainStep + grainMemory * smoothed;
            const auto level =
                base + rowOffset[static_cast<size_t> (row)] + smoothed + centred (random.nextUnit()) * panelPixelNoise;

            setOpaquePixel (bitmap, column, row, level * red, level * green, level * blue);
        }
    }

    return image;
}
} // namespace qln::ui
