#include "ui/Fonts.h"
#include "ui/TextConstants.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <vector>

namespace qln::ui
{
namespace
{
struct Face
{
    const char* resource;
    const char* data;
    int size;
    const char* family; // as FreeType reads the font's own names
    const char* style;
    juce::Font (*named) (float height); // the face by its name in fonts::
};

const std::vector<Face>& embeddedFaces()
{
    static const std::vector<Face> faces {
        { "JostMedium_ttf", fonts::JostMedium_ttf, fonts::JostMedium_ttfSize, "Jost", "Medium", fonts::jostMedium },
        { "JostSemiBold_ttf", fonts::JostSemiBold_ttf, fonts::JostSemiBold_ttfSize, "Jost", "SemiBold",
            fonts::jostSemiBold },
        { "JostBold_ttf", fonts::JostBold_ttf, fonts::JostBold_ttfSize, "Jost", "Bold", fonts::jostBold },
        { "DMMonoRegular_ttf", fonts::DMMonoRegular_ttf, fonts::DMMonoRegular_ttfSize, "DM Mono", "Regular",
            fonts::dmMonoRegular },
        { "DMMonoMedium_ttf", fonts::DMMonoMedium_ttf, fonts::DMMonoMedium_ttfSize, "DM Mono", "Medium",
            fonts::dmMonoMedium },
        { "IBMPlexSansCondensedBold_ttf", fonts::IBMPlexSansCondensedBold_ttf, fonts::IBMPlexSansCondensedBold_ttfSize,
            "IBM Plex Sans Condensed", "Bold", fonts::ibmPlexSansCondensedBold },
        { "ArchivoExpandedBlack_ttf", fonts::ArchivoExpandedBlack_ttf, fonts::ArchivoExpandedBlack_ttfSize,
            "Archivo Expanded", "Black", fonts::archivoExpandedBlack },
    };
    return faces;
}

/** What the programs draw in every face: printable ASCII, the minus sign, plus-minus, en dash, middle dot. */
std::vector<juce::juce_wchar> charactersTheUiDraws()
{
    std::vector<juce::juce_wchar> characters;
    for (juce::juce_wchar c = 0x20; c < 0x7f; ++c)
        characters.push_back (c);
    for (const juce::juce_wchar c : { 0x2212, 0x00b1, 0x2013, 0x00b7 })
        characters.push_back (c);
    return characters;
}

struct FreeTypeLibrary
{
    FreeTypeLibrary() { FT_Init_FreeType (&library); }
    ~FreeTypeLibrary() { FT_Done_FreeType (library); }
    FT_Library library = nullptr;
};
} // namespace

TEST (Fonts, EveryEmbeddedFaceLoadsAsItself)
{
    for (const auto& face : embeddedFaces())
    {
        const auto font = fonts::get (face.data, face.size, 20.0f);
        const auto typeface = font.getTypefacePtr();
        ASSERT_NE (typeface, nullptr) << face.resource;
        EXPECT_EQ (typeface->getName(), juce::String (face.family)) << face.resource;
        EXPECT_EQ (typeface->getStyle(), juce::String (face.style)) << face.resource;
        EXPECT_FLOAT_EQ (font.getHeight(), 20.0f) << face.resource;

        // The named face is this very face (Medium and SemiBold are easy to swap: one family, close weights).
        const auto named = face.named (20.0f);
        EXPECT_EQ (named.getTypefacePtr().get(), typeface.get()) << face.resource;
        EXPECT_FLOAT_EQ (named.getHeight(), 20.0f) << face.resource;

        juce::Path outline;
        typeface->getOutlineForGlyph ('H', outline);
        EXPECT_FALSE (outline.isEmpty()) << face.resource;
        EXPECT_GT (font.getStringWidthFloat ("0123456789"), 0.0f) << face.resource;
    }
}

TEST (Fonts, SameFaceSharesOneTypefaceAcrossHeights)
{
    const auto small = fonts::get (fonts::JostBold_ttf, fonts::JostBold_ttfSize, 12.88f);
    const auto large = fonts::get (fonts::JostBold_ttf, fonts::JostBold_ttfSize, 26.88f);

    EXPECT_EQ (small.getTypefacePtr().get(), large.getTypefacePtr().get());
    EXPECT_FLOAT_EQ (small.getHeight(), 12.88f);
    EXPECT_FLOAT_EQ (large.getHeight(), 26.88f);
    EXPECT_NEAR (large.getStringWidthFloat ("LEVEL") / small.getStringWidthFloat ("LEVEL"), 26.88 / 12.88, 1e-4);
}

// The face is chosen by its data's address, never by anything else it shares with another face.
TEST (Fonts, MediumAndSemiBoldAreDistinctFaces)
{
    const auto medium = fonts::get (fonts::JostMedium_ttf, fonts::JostMedium_ttfSize, 16.8f);
    const auto semiBold = fonts::get (fonts::JostSemiBold_ttf, fonts::JostSemiBold_ttfSize, 16.8f);

    EXPECT_NE (medium.getTypefacePtr().get(), semiBold.getTypefacePtr().get());
    EXPECT_NE (medium.getTypefacePtr()->getStyle(), semiBold.getTypefacePtr()->getStyle());
    EXPECT_LT (medium.getStringWidthFloat ("VU METER"), semiBold.getStringWidthFloat ("VU METER"));
}

// The cache goes with the framework's other per-process objects at shutdown; asking again afterwards
// builds a fresh one instead of using a dangling pointer.
TEST (Fonts, CacheIsRebuiltAfterShutdownCleanup)
{
    const auto before = fonts::get (fonts::DMMonoMedium_ttf, fonts::DMMonoMedium_ttfSize, 14.0f).getTypefacePtr();
    ASSERT_EQ (
        before.get(), fonts::get (fonts::DMMonoMedium_ttf, fonts::DMMonoMedium_ttfSize, 9.0f).getTypefacePtr().get());

    juce::DeletedAtShutdown::deleteAll();

    // `before` still holds the old typeface, so the new one cannot reuse its address.
    const auto after = fonts::get (fonts::DMMonoMedium_ttf, fonts::DMMonoMedium_ttfSize, 14.0f).getTypefacePtr();
    ASSERT_NE (after, nullptr);
    EXPECT_NE (after.get(), before.get());
    EXPECT_EQ (
        after.get(), fonts::get (fonts::DMMonoMedium_ttf, fonts::DMMonoMedium_ttfSize, 9.0f).getTypefacePtr().get());
    EXPECT_EQ (after->getName(), "DM Mono");
}

// Read straight from each face's character map: the framework would quietly draw a substitute glyph.
TEST (Fonts, EveryFaceCarriesEveryCharacterTheUiDraws)
{
    const FreeTypeLibrary freeType;
    ASSERT_NE (freeType.library, nullptr);

    for (const auto& face : embeddedFaces())
    {
        FT_Face ftFace = nullptr;
        ASSERT_EQ (
            FT_New_Memory_Face (freeType.library, reinterpret_cast<const FT_Byte*> (face.data), face.size, 0, &ftFace),
            0)
            << face.resource;

        for (const auto c : charactersTheUiDraws())
            EXPECT_NE (FT_Get_Char_Index (ftFace, static_cast<FT_ULong> (c)), 0u)
                << face.resource << " lacks U+" << juce::String::toHexString (static_cast<int> (c)).toStdString();

        FT_Done_Face (ftFace);
    }
}

TEST (TextConstants, AreTheTypographicSigns)
{
    ASSERT_EQ (minusSign.length(), 1);
    EXPECT_EQ (minusSign[0], static_cast<juce::juce_wchar> (0x2212));
    ASSERT_EQ (plusMinusSign.length(), 1);
    EXPECT_EQ (plusMinusSign[0], static_cast<juce::juce_wchar> (0x00b1));
    EXPECT_EQ (minusSign.toUTF8().sizeInBytes(), 4u); // three UTF-8 bytes and the terminator
}
} // namespace qln::ui
