#include "processor/UserPresets.h"
#include "processor/PresetManager.h"

#include "LayoutProcessor.h"
#include "support/StringPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace qln
{
namespace
{
constexpr std::size_t numFactoryPresets = 13;

class UserPresetsTest : public ::testing::Test
{
protected:
    UserPresetsTest() { folder.createDirectory(); }
    ~UserPresetsTest() override { folder.deleteRecursively(); }

    juce::File write (const juce::String& fileName, const juce::String& text)
    {
        auto file = folder.getChildFile (fileName);
        file.replaceWithText (text);
        return file;
    }

    std::vector<Preset> userPresets() const
    {
        auto all = PresetManager::listPresets (folder);
        EXPECT_GE (all.size(), numFactoryPresets);
        return { all.begin() + (std::ptrdiff_t) std::min (numFactoryPresets, all.size()), all.end() };
    }

    juce::StringArray userPresetNames() const
    {
        juce::StringArray names;
        for (const auto& preset : userPresets())
            names.add (preset.name);
        return names;
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    const juce::File folder {
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qln-user-presets", "")
    };
};
} // namespace

TEST_F (UserPresetsTest, FollowTheFactoryPresetsSortedWithoutRegardToCase)
{
    write ("b.qlnpreset", "<QLNPreset name=\"b\"/>");
    write ("A.qlnpreset", "<QLNPreset name=\"A\"/>");
    const auto c = write ("C.qlnpreset", "<QLNPreset name=\"C\"/>"); // a plain byte order puts C before b

    const auto all = PresetManager::listPresets (folder);
    ASSERT_EQ (all.size(), numFactoryPresets + 3);
    EXPECT_EQ (all.front().name, "Default");
    EXPECT_EQ (userPresetNames(), juce::StringArray ({ "A", "b", "C" }));

    const auto& last = all.back();
    EXPECT_EQ (last.category, "User");
    EXPECT_FALSE (last.factory);
    EXPECT_EQ (last.file, c);
}

TEST_F (UserPresetsTest, NameComesFromTheAttributeElseTheFileName)
{
    struct Case
    {
        const char* fileName;
        const char* document;
        const char* name;
    };
    const Case cases[] = {
        { "1 Vox Lead.qlnpreset", "<QLNPreset version=\"1.1.0\"/>", "1 Vox Lead" },
        { "2 Empty.qlnpreset", "<QLNPreset name=\"\"/>", "" },
        { "3 File.qlnpreset", "<QLNPreset name=\"Attribute\"/>", "Attribute" },
        { "4 Lower.qlnpreset", "<qlnpreset name=\"Lower\"/>", "Lower" }, // the root tag in any case
        { "5 Upper.QLNPRESET", "<QLNPreset name=\"Upper\"/>", "Upper" }, // and the extension
    };

    for (const auto& c : cases)
        write (c.fileName, c.document);

    const auto names = userPresetNames();
    ASSERT_EQ ((std::size_t) names.size(), std::size (cases));
    for (std::size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (names[(int) i], cases[i].name) << cases[i].fileName;
}

TEST_F (UserPresetsTest, ALongNameIsCutToTheLongestKept)
{
    const auto longest = juce::String::repeatedString ("n", Preset::maxNameLength);
    write ("long.qlnpreset", "<QLNPreset name=\"" + longest + "tail\"/>");
    EXPECT_EQ (userPresetNames(), juce::StringArray ({ longest }));
}

TEST_F (UserPresetsTest, ParamsInDocumentOrder)
{
    write ("p.qlnpreset", R"(<?xml version="1.0" encoding="UTF-8"?>
        <QLNPreset name="p" version="1.1.0">
          <Param id="target" value="-20.5"/>
          <Other id="range" value="3"/>
          <param id="range" value="12"/>
          <Param value="4"/>
          <Param id="speed"/>
          <Param id="floor" value="nan"/>
          <Param id="tight" value="loud"/>
          <Group><Param id="mix" value="10"/></Group>
        </QLNPreset>)");

    const auto presets = userPresets();
    ASSERT_EQ (presets.size(), 1u);

    const std::vector<std::pair<juce::String, float>> expected { { "target", -20.5f }, { "range", 12.0f }, { "", 4.0f },
        { "speed", 0.0f }, { "floor", 0.0f }, { "tight", 0.0f } };
    EXPECT_EQ (presets.front().values, expected);
}

TEST_F (UserPresetsTest, OnlyPresetDocumentsDirectlyInTheFolderAreListed)
{
    write ("good.qlnpreset", "<QLNPreset name=\"good\"/>");
    write ("foreign root.qlnpreset", "<Preset name=\"foreign\"/>");
    write ("not xml.qlnpreset", "name=good");
    write ("empty.qlnpreset", "");
    write ("other extension.xml", "<QLNPreset name=\"xml\"/>");
    folder.getChildFile ("sub").createDirectory();
    folder.getChildFile ("sub").getChildFile ("nested.qlnpreset").replaceWithText ("<QLNPreset name=\"nested\"/>");
    folder.getChildFile ("folder.qlnpreset").createDirectory();

    EXPECT_EQ (userPresetNames(), juce::StringArray ({ "good" }));
}

TEST_F (UserPresetsTest, MissingFolderGivesTheFactoryPresetsOnly)
{
    folder.deleteRecursively();
    EXPECT_EQ (PresetManager::listPresets (folder).size(), numFactoryPresets);
    EXPECT_TRUE (readUserPresets (folder).empty());
}

TEST_F (UserPresetsTest, FilesAboveTheSizeCapAreSkipped)
{
    const juce::String head = "<QLNPreset name=\"";
    const juce::String tail = "\"/>";
    const auto padded = [&] (const char* name, juce::int64 totalBytes)
    {
        const auto padding = (int) totalBytes - head.length() - tail.length() - (int) std::strlen (name);
        return head + name + juce::String::repeatedString (" ", padding) + tail;
    };

    write ("at cap.qlnpreset", padded ("at cap", userPresetFormat::maxFileBytes));
    write ("over cap.qlnpreset", padded ("over cap", userPresetFormat::maxFileBytes + 1));
    ASSERT_EQ (folder.getChildFile ("over cap.qlnpreset").getSize(), userPresetFormat::maxFileBytes + 1);

    const auto names = userPresetNames();
    ASSERT_EQ (names.size(), 1);
    EXPECT_TRUE (names[0].startsWith ("at cap"));
}

// Reading a preset folder must not block on a pipe or an endless device named like a preset.
TEST_F (UserPresetsTest, PipesAndDevicesAreSkipped)
{
    write ("good.qlnpreset", "<QLNPreset name=\"good\"/>");
    ASSERT_EQ (::mkfifo (folder.getChildFile ("pipe.qlnpreset").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::symlink ("/dev/zero", folder.getChildFile ("zero.qlnpreset").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("good.qlnpreset", folder.getChildFile ("link.qlnpreset").getFullPathName().toRawUTF8()), 0);

    EXPECT_EQ (userPresetNames(), juce::StringArray ({ "good", "good" })); // the link to a file counts
}

// Documents that would make the parser open another file or run out of stack are skipped, not read.
TEST_F (UserPresetsTest, HostileDocumentsAreSkipped)
{
    write ("secret.dtd", "<!ENTITY leak \"SECRET\">");
    const auto deeplyNested = "<QLNPreset name=\"deep\">" + juce::String::repeatedString ("<Param>", 100000);

    struct Case
    {
        const char* fileName;
        juce::String document;
    };
    const Case cases[] = {
        { "external entity.qlnpreset", "<!DOCTYPE QLNPreset SYSTEM \"secret.dtd\">\n"
                                       "<QLNPreset name=\"&leak;\"><Param id=\"&leak;\" value=\"1\"/></QLNPreset>" },
        { "internal entity.qlnpreset", "<!DOCTYPE QLNPreset [<!ENTITY p \"<Param id='mix' value='1'/>\">]>"
                                       "<QLNPreset name=\"internal\">&p;</QLNPreset>" },
        { "deep.qlnpreset", deeplyNested }, // well below the size cap, deep enough to exhaust the stack
        { "self entity.qlnpreset", "<!DOCTYPE QLNPreset [<!ENTITY a \"x&a;\">]><QLNPreset name=\"&a;\"/>" },
        { "instruction.qlnpreset",
            "<QLNPreset name=\"pi\"> ]]<?xml version=\"1.0\"?>//<Param id=\"mix\" value=\"1\"/></QLNPreset>" },
        { "cut.qlnpreset", "<QLNPreset name=\"cut\"><Param id=\"mix\" value=\"1\"/>" },
        { "twice.qlnpreset", "<QLNPreset name=\"twice\"><Param id=\"mix\" value=\"1\" value=\"0\"/></QLNPreset>" },
        { "comment trick.qlnpreset", "<!--><!DOCTYPE QLNPreset [<!ENTITY a \"x&a;\">]><QLNPreset name=\"&a;\"/>" },
        { "instruction trick.qlnpreset", "<?><!DOCTYPE QLNPreset [<!ENTITY a \"x&a;\">]><QLNPreset name=\"&a;\"/>" },
        { "parameter entity.qlnpreset",
            "<!DOCTYPE QLNPreset [<!ENTITY % p SYSTEM \"secret.dtd\"> %p;]><QLNPreset name=\"&leak;\"/>" },
        { "many elements.qlnpreset", "<QLNPreset name=\"many\">"
                                         + juce::String::repeatedString ("<Param id=\"mix\" value=\"1\"/>", 300)
                                         + "</QLNPreset>" },
        { "crowded.qlnpreset", "<QLNPreset name=\"crowded\"" + juce::String::repeatedString (" x=\"1\"", 1) +
                                   []
                                   {
                                       juce::String attributes;
                                       for (int i = 0; i < 64; ++i)
                                           attributes << " a" << i << "=\"1\"";
                                       return attributes;
                                   }()
                                   + "/>" },
    };

    for (const auto& c : cases)
        write (c.fileName, c.document);

    write ("good.qlnpreset", "<QLNPreset name=\"good\"/>");

    EXPECT_EQ (userPresetNames(), juce::StringArray ({ "good" }));
}

// A file of nothing but a UTF-8 byte-order mark: the framework reads such text up to a terminator, so the
// bytes must carry one (the sanitizer build reports the over-read without it).
// A preset file at its size cap made of one escaped character after another, in the name or as text,
// is read in time in proportion to its length, every time the list is read: it is listed, its name cut
// to the longest kept. On this machine the list takes a small part of a second (bench/); the bound
// here only guards against a reader that grows its text one character at a time.
TEST_F (UserPresetsTest, EscapedTextAtTheSizeCapIsListedWithoutStalling)
{
    std::string run;
    while (run.size() + 5 <= (std::size_t) userPresetFormat::maxFileBytes - 64)
        run += "&amp;";

    write ("in the name.qlnpreset", "<QLNPreset name=\"" + juce::String (run) + "\"/>");
    write ("as text.qlnpreset", "<QLNPreset name=\"Text\">" + juce::String (run) + "</QLNPreset>");
    ASSERT_LE (folder.getChildFile ("in the name.qlnpreset").getSize(), userPresetFormat::maxFileBytes);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto names = userPresetNames();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 30000.0);

    EXPECT_EQ (names.size(), 2);
    EXPECT_TRUE (names.contains (juce::String::repeatedString ("&", Preset::maxNameLength)));
    EXPECT_TRUE (names.contains ("Text"));
}

TEST_F (UserPresetsTest, AByteOrderMarkAloneIsAnEmptyFile)
{
    const auto file = folder.getChildFile ("bom.qlnpreset");
    ASSERT_TRUE (file.replaceWithData ("\xef\xbb\xbf", 3));
    const std::string marked = "\xef\xbb\xbf<QLNPreset name=\"marked\"/>";
    ASSERT_TRUE (folder.getChildFile ("bom text.qlnpreset").replaceWithData (marked.data(), marked.size()));

    EXPECT_FALSE (readUserPreset (file).has_value());
    EXPECT_EQ (userPresetNames(), juce::StringArray ({ "marked" }));
}

TEST_F (UserPresetsTest, AParamWithoutValueLoadsZeroClampedIntoRange)
{
    test::LayoutProcessor processor;
    PresetManager manager { processor.parameters };
    write ("no value.qlnpreset", "<QLNPreset><Param id=\"target\"/><Param id=\"bypass\" value=\"1\"/></QLNPreset>");

    const auto presets = userPresets();
    ASSERT_EQ (presets.size(), 1u);
    manager.loadPreset (presets.front());

    EXPECT_EQ (processor.plainValue ("target"), -6.0f); // 0 dB LUFS is above the range's top
    EXPECT_EQ (processor.plainValue ("bypass"), 0.0f);  // a preset file never bypasses the plug-in
    EXPECT_EQ (manager.getCurrentName(), "no value");
}

// A value with its unit after it loads the number it starts with, as the framework reads it.
TEST_F (UserPresetsTest, AValueWithAUnitLoadsItsNumber)
{
    test::LayoutProcessor processor;
    PresetManager manager { processor.parameters };
    write ("units.qlnpreset", "<QLNPreset><Param id=\"target\" value=\"-12 LUFS\"/>"
                              "<Param id=\"characterType\" value=\"2x\"/><Param id=\"lookahead\" value=\" 12 ms\"/>"
                              "</QLNPreset>");

    const auto presets = userPresets();
    ASSERT_EQ (presets.size(), 1u);
    manager.loadPreset (presets.front());

    EXPECT_EQ (processor.plainValue ("target"), -12.0f);
    EXPECT_EQ (processor.plainValue ("characterType"), 2.0f);
    EXPECT_EQ (processor.plainValue ("lookahead"), 12.0f);
}

// Numbers the framework's conversion overflowed on read as no number: 0, clamped when the preset loads.
// Text after a number is ignored, as the framework's reading does ("3abc" reads 3).
TEST_F (UserPresetsTest, ValuesThatAreNoNumberReadAsZero)
{
    const std::string longDigits (100000, '9');
    write (
        "numbers.qlnpreset", "<QLNPreset name=\"numbers\"><Param id=\"a\" value=\"1e9999999999\"/>"
                             "<Param id=\"b\" value=\"-"
                                 + juce::String (longDigits)
                                 + "\"/><Param id=\"c\" value=\"1e39\"/>"
                                   "<Param id=\"d\" value=\"3abc\"/><Param id=\"e\" value=\" -18.5 \"/></QLNPreset>");

    const auto presets = userPresets();
    ASSERT_EQ (presets.size(), 1u);
    const std::vector<std::pair<juce::String, float>> expected { { "a", 0.0f }, { "b", 0.0f }, { "c", 0.0f },
        { "d", 3.0f }, { "e", -18.5f } };
    EXPECT_EQ (presets.front().values, expected);
}

// The writer and the reader of the format agree: a preset written from the parameters reads back under
// its name with every managed parameter's value as the parameter holds it, in layout order, and the
// file is the expected one byte for byte (declaration, CR LF, the framework's double form).
TEST_F (UserPresetsTest, AWrittenPresetReadsBackAsWritten)
{
    test::LayoutProcessor processor;
    PresetManager manager { processor.parameters };
    const std::pair<const char*, float> settings[] = {
        { "range", 6.5f }, { "speed", 33.3f }, { "mode", 1.0f }, { "compThreshold", -0.3f }, { "character", 0.3f },
        { "characterType", 2.0f }, { "input", -3.7f }, { "zone", 1.0f }, { "zoneLow", 250.0f },
        { "bypass", 1.0f }, // no part of a preset
    };

    for (const auto& [identifier, value] : settings)
        processor.setPlainValue (identifier, value);

    const auto parameters = manager.getManagedParameters();
    ASSERT_EQ (writeUserPreset (folder, "Vocal Check", parameters), "");

    const auto file = folder.getChildFile ("Vocal Check.qlnpreset");
    juce::MemoryBlock written, expected;
    ASSERT_TRUE (file.loadFileAsData (written));
    ASSERT_TRUE (juce::File (QLN_SOURCE_DIR)
                     .getChildFile ("tests/processor/data/Vocal Check.qlnpreset")
                     .loadFileAsData (expected));
    EXPECT_EQ (written.toString(), expected.toString());
    EXPECT_EQ (written, expected);

    const auto preset = readUserPreset (file);
    ASSERT_TRUE (preset.has_value());
    EXPECT_EQ (preset->name, "Vocal Check");
    ASSERT_EQ (preset->values.size(), parameters.size());

    for (std::size_t i = 0; i < parameters.size(); ++i)
    {
        const auto* parameter = parameters[i];
        EXPECT_EQ (preset->values[i].first, parameter->getParameterID());
        EXPECT_EQ (preset->values[i].second, parameter->convertFrom0to1 (parameter->getValue()))
            << preset->values[i].first;
    }
}

TEST (UserPresetFolder, LiesBelowTheApplicationDataFolder)
{
    const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("norvo/Quillon/Presets");
    EXPECT_EQ (PresetManager::userPresetFolder(), expected);
}

// Names a preset never holds, as attributes and as elements (holding "Param"s of their own): the file
// reads as the same preset without them, and none of its names is left in the framework's pool.
TEST_F (UserPresetsTest, NamesAPresetNeverHoldsAreDroppedAndNeverPooled)
{
    const auto shipped = juce::File (QLN_SOURCE_DIR).getChildFile ("tests/processor/data/Vocal Check.qlnpreset");
    const auto clean = readUserPreset (shipped);
    ASSERT_TRUE (clean.has_value());

    stringpool::NameSource fresh (200);
    const auto element = [&]
    {
        const auto name = fresh.next();
        return "<" + name + fresh.attributes (30) + "><Param id=\"target\" value=\"-40\"/></" + name + ">";
    };

    const auto text = shipped.loadFileAsString()
                          .replace ("<QLNPreset ", "<QLNPreset" + fresh.attributes (30) + " ")
                          .replace ("<Param ", "<Param" + fresh.attributes (2) + " ")
                          .replace ("</QLNPreset>", element() + element() + "</QLNPreset>");
    ASSERT_LT (fresh.usedCount(), fresh.size());

    stringpool::holdCollection();
    const auto preset = readUserPreset (write ("Vocal Check.qlnpreset", text));
    ASSERT_TRUE (preset.has_value());
    EXPECT_EQ (preset->name, clean->name);
    EXPECT_EQ (preset->values, clean->values);
    EXPECT_EQ (stringpool::pooledOf (fresh.used()), std::vector<std::string>());
}
} // namespace qln
