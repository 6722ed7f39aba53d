#include "ui/Textures.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace qln::ui
{
namespace
{
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;

    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < da.height; ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), static_cast<size_t> (da.width * da.pixelStride))
            != 0)
            return false;
    return true;
}

bool everyPixelOpaque (const juce::Image& image)
{
    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x)
            if (bitmap.getPixelColour (x, y).getAlpha() != 255)
                return false;
    return true;
}

/** Mean absolute difference of the red channel between each pixel and its neighbour one step away. */
double meanStep (const juce::Image& image, int dx, int dy)
{
    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y + dy < bitmap.height; ++y)
        for (int x = 0; x + dx < bitmap.width; ++x)
        {
            sum += std::abs (bitmap.getPixelColour (x, y).getRed() - bitmap.getPixelColour (x + dx, y + dy).getRed());
            ++count;
        }
    return sum / count;
}
} // namespace

TEST (Textures, SameArgumentsGiveTheSameImage)
{
    for (const auto horizontal : { true, false })
    {
        const auto first = makeBrushedMetal (120, 80, 1.5f, horizontal, palette::metal, 0x1234u);
        EXPECT_TRUE (samePixels (first, makeBrushedMetal (120, 80, 1.5f, horizontal, palette::metal, 0x1234u)));
        EXPECT_FALSE (samePixels (first, makeBrushedMetal (120, 80, 1.5f, horizontal, palette::metal, 0x1235u)));
    }

    EXPECT_TRUE (samePixels (makePanelGrain (60, 1.25f, palette::panel), makePanelGrain (60, 1.25f, palette::panel)));
}

TEST (Textures, SizeFollowsTheScaleAndNeverDropsBelowOnePixel)
{
    struct Case
    {
        int width, height;
        float scale;
        int pixelsWide, pixelsHigh;
    };
    const Case metal[] = { { 120, 80, 1.5f, 180, 120 }, { 3, 5, 0.5f, 2, 3 }, { 1, 1, 0.4f, 1, 1 },
        { 0, 10, 1.0f, 1, 10 } };

    for (const auto& c : metal)
    {
        const auto image = makeBrushedMetal (c.width, c.height, c.scale, true, palette::metal, 1u);
        EXPECT_EQ (image.getWidth(), c.pixelsWide) << c.width << " x " << c.scale;
        EXPECT_EQ (image.getHeight(), c.pixelsHigh) << c.height << " x " << c.scale;
        EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
        EXPECT_TRUE (everyPixelOpaque (image));
    }

    const auto panel = makePanelGrain (100, 1.5f, palette::panel);
    EXPECT_EQ (panel.getWidth(), 150);
    EXPECT_EQ (panel.getHeight(), static_cast<int> (std::lround (960 * 1.5)));
    EXPECT_TRUE (everyPixelOpaque (panel));

    const auto tiny = makePanelGrain (1, 0.0004f, palette::panel); // 0.0004 x 1 and 0.384 x 1 round to 0
    EXPECT_EQ (tiny.getBounds(), juce::Rectangle<int> (0, 0, 1, 1));
    EXPECT_TRUE (everyPixelOpaque (tiny));
}

// The grain runs the way it is asked to: along it, neighbours differ far less than across it.
TEST (Textures, BrushedGrainRunsInTheChosenDirection)
{
    const auto horizontal = makeBrushedMetal (200, 120, 1.0f, true, palette::metal, 99u);
    EXPECT_LT (2.0 * meanStep (horizontal, 1, 0), meanStep (horizontal, 0, 1));

    const auto vertical = makeBrushedMetal (200, 120, 1.0f, false, palette::metal, 99u);
    EXPECT_LT (2.0 * meanStep (vertical, 0, 1), meanStep (vertical, 1, 0));
}

// On a grey tint the metal stays grey except for blue, which is pushed a little cooler in every pixel.
TEST (Textures, BrushedMetalIsTintedWithCoolerBlue)
{
    const juce::Colour grey (0xff808080);
    const auto image = makeBrushedMetal (64, 64, 1.0f, true, grey, 5u);
    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);
    double redSum = 0.0, blueSum = 0.0;

    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x)
        {
            const auto pixel = bitmap.getPixelColour (x, y);
            ASSERT_EQ (pixel.getGreen(), pixel.getRed());
            ASSERT_GE (pixel.getBlue(), pixel.getRed());
            redSum += pixel.getRed();
            blueSum += pixel.getBlue();
        }

    // About as bright as the tint on average (the highlight and the shading add a few per cent at most).
    const auto meanRed = redSum / (bitmap.width * bitmap.height);
    EXPECT_NEAR (meanRed / grey.getRed(), 1.0, 0.05);
    EXPECT_NEAR (blueSum / redSum, 1.01, 0.003);
}
} // namespace qln::ui
