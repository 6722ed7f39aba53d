// The bundle's moduleinfo.json: the SDK's exact form, and values that agree with the module's factory.
#include "tools/moduleinfo/ModuleInfo.h"
#include "tools/moduleinfo/Vst3Module.h"

#include "Vst3Testing.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <gtest/gtest.h>

namespace qln
{
namespace
{
// Rebuilt on each call from the built bundle's folder, so both tests below read the file the build
// actually placed there.
juce::File bundledModuleInfo() { return test::vst3Bundle().getChildFile ("Contents/Resources/moduleinfo.json"); }

/** The file's JSON5-style text as plain JSON: a comma that only closes a list (before "}" or "]")
    is dropped; commas inside strings stay. */
juce::String withoutTrailingCommas (const juce::String& text)
{
    // Copies each character except a comma whose next non-whitespace character closes an object or
    // list. The whitespace after such a comma is kept.
    juce::String out;
    bool inString = false, escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            // Uses the previous character's escape state, so it must run before `escaped` is
            // updated. For "a\\" the second backslash only ends the first escape, and the closing
            // quote still ends the string.
            inString = escaped || c != '"';
            escaped = ! escaped && c == '\\';
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == ',')
        {
            // Looks ahead without consuming. For ",\r\n  ]" it skips the CR, LF and spaces and
            // lands on "]". At the end of the text the terminator is not whitespace, so a final
            // comma is kept.
            auto next = p;
            do
                ++next;
            while (next.isWhitespace());
            if (*next == '}' || *next == ']')
                continue;
        }
        out += c;
    }
    return out;
}

juce::var parseModuleInfo (const juce::String& text)
{
    juce::var parsed;
    const auto result = juce::JSON::parse (withoutTrailingCommas (text), parsed);
    // EXPECT rather than ASSERT, because gtest allows ASSERT only in functions returning void. On
    // a parse error the caller gets a void var, whose lookups read as empty and fail the
    // comparisons that follow.
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    return parsed;
}

// Names come back in the object's stored order, so comparing against a fixed list checks key order
// as well as key set. A non-object gives an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());
    return keys;
}

// Decodes the bytes as UTF-8, so a two-byte sequence such as the e acute below becomes one
// character.
juce::String text (const std::string& utf8) { return juce::String::fromUTF8 (utf8.c_str()); }

// Takes the SDK struct's fixed-size char field by reference, so its bound reaches test::fieldText.
// The result is then read as UTF-8.
template <std::size_t size>
juce::String fieldString (const char (&field)[size])
{
    return text (test::fieldText (field));
}
} // namespace

TEST (ModuleInfo, IsTheCommittedFileByteForByte)
{
    juce::MemoryBlock bundled, expected;
    ASSERT_TRUE (bundledModuleInfo().loadFileAsData (bundled)) << bundledModuleInfo().getFullPathName();
    ASSERT_TRUE (juce::File (QLN_EXPECTED_MODULEINFO).loadFileAsData (expected));

    // Every line of both ends in CR LF; a checkout that turned the expected file's line ends into LF
    // shows up here rather than as a puzzling difference below.
    for (const auto* file : { &bundled, &expected })
    {
        const auto bytes = file->toString();
        ASSERT_TRUE (bytes.endsWith ("\r\n"));
        // After every CR LF pair is removed, any CR or LF left over is a lone line end. For
        // "a\r\nb\n" the LF is found at index 2.
        EXPECT_EQ (bytes.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1) << (file == &bundled ? "bundled" : "expected");
    }

    EXPECT_EQ (bundled.toString().toStdString(), expected.toString().toStdString());
}

TEST (ModuleInfo, AgreesWithTheFactoryValueForValue)
{
    const auto info = parseModuleInfo (bundledModuleInfo().loadFileAsString());
    vst3::Vst3Module module;
    // An empty string means the module loaded; anything else is the loader's error text, shown
    // when the assertion fails.
    ASSERT_EQ (module.load (test::vst3ModuleFile().getFullPathName().toStdString()), "");
    auto& factory = *module.factory();

    Steinberg::PFactoryInfo factoryInfo;
    ASSERT_EQ (factory.getFactoryInfo (&factoryInfo), Steinberg::kResultOk);
    void* queried = nullptr;
    // A successful query hands back a counted reference, which the release at the end of the test
    // balances.
    ASSERT_EQ (factory.queryInterface (Steinberg::IPluginFactory2_iid, &queried), Steinberg::kResultOk);
    auto* factory2 = static_cast<Steinberg::IPluginFactory2*> (queried);

    // keysOf keeps order, so this also fixes the order of the top-level keys.
    EXPECT_EQ (keysOf (info), juce::StringArray ({ "Name", "Version", "Factory Info", "Classes" }));
    EXPECT_EQ (info["Name"].toString(), test::vst3Bundle().getFileNameWithoutExtension());

    const auto& factoryJson = info["Factory Info"];
    EXPECT_EQ (keysOf (factoryJson), juce::StringArray ({ "Vendor", "URL", "E-Mail", "Flags" }));
    EXPECT_EQ (factoryJson["Vendor"].toString(), fieldString (factoryInfo.vendor));
    EXPECT_EQ (factoryJson["URL"].toString(), fieldString (factoryInfo.url));
    EXPECT_EQ (factoryJson["E-Mail"].toString(), fieldString (factoryInfo.email));

    const auto& flags = factoryJson["Flags"];
    EXPECT_EQ (keysOf (flags), juce::StringArray ({ "Unicode", "Classes Discardable", "Component Non Discardable" }));
    using Flags = Steinberg::PFactoryInfo::FactoryFlags;
    const std::pair<const char*, Flags> flagKeys[] = { { "Unicode", Flags::kUnicode },
        { "Classes Discardable", Flags::kClassesDiscardable },
        { "Component Non Discardable", Flags::kComponentNonDiscardable } };
    // Each flag must be a JSON boolean and match its own bit of the factory's flags word. A bit
    // set with its key false fails here.
    for (const auto& [key, flag] : flagKeys)
    {
        ASSERT_TRUE (flags[key].isBool()) << key;
        EXPECT_EQ ((bool) flags[key], (factoryInfo.flags & flag) != 0) << key;
    }

    const auto* classes = info["Classes"].getArray();
    ASSERT_NE (classes, nullptr);
    // The same index i addresses both the JSON list and getClassInfo2, so the classes must appear
    // in factory order.
    ASSERT_EQ (classes->size(), factory.countClasses());

    const juce::StringArray classKeys { "CID", "Category", "Name", "Vendor", "Version", "SDKVersion", "Sub Categories",
        "Class Flags", "Cardinality", "Snapshots" };
    for (int i = 0; i < classes->size(); ++i)
    {
        const auto& json = classes->getReference (i);
        Steinberg::PClassInfo2 classInfo;
        ASSERT_EQ (factory2->getClassInfo2 (i, &classInfo), Steinberg::kResultOk);

        EXPECT_EQ (keysOf (json), classKeys) << i;
        // The 16 identifier bytes in memory order, as uppercase hex with no separators (group size
        // 0), giving 32 digits.
        EXPECT_EQ (
            json["CID"].toString(), juce::String::toHexString (classInfo.cid, sizeof (classInfo.cid), 0).toUpperCase())
            << i;
        EXPECT_EQ (json["Category"].toString(), fieldString (classInfo.category)) << i;
        EXPECT_EQ (json["Name"].toString(), fieldString (classInfo.name)) << i;
        EXPECT_EQ (json["Vendor"].toString(), fieldString (classInfo.vendor)) << i;
        EXPECT_EQ (json["Version"].toString(), fieldString (classInfo.version)) << i;
        EXPECT_EQ (json["SDKVersion"].toString(), fieldString (classInfo.sdkVersion)) << i;
        ASSERT_TRUE (json["Sub Categories"].isArray()) << i;
        // The JSON list joined with "|" must equal the factory's single field. For example, ["Fx",
        // "Dynamics"] gives "Fx|Dynamics", and an empty list gives "".
        EXPECT_EQ (juce::StringArray (*json["Sub Categories"].getArray()).joinIntoString ("|"),
            fieldString (classInfo.subCategories))
            << i;
        EXPECT_EQ ((juce::int64) json["Class Flags"], (juce::int64) classInfo.classFlags) << i;
        EXPECT_EQ ((juce::int64) json["Cardinality"], (juce::int64) classInfo.cardinality) << i;
        ASSERT_TRUE (json["Snapshots"].isArray()) << i;
        EXPECT_EQ (json["Snapshots"].size(), 0) << i;

        // The module's version is its audio module class's.
        if (fieldString (classInfo.category) == kVstAudioEffectClass)
        {
            EXPECT_EQ (info["Version"].toString(), fieldString (classInfo.version));
        }
    }
    // Balances the reference added by queryInterface above.
    factory2->release();
}

// Texts a host shows are written as JSON strings, whatever they hold; an empty list keeps the file's
// form for empty arrays; every factory flag lands under its own key.
TEST (ModuleInfoJson, ReadsBackTextsFlagsAndEmptyListsUnchanged)
{
    vst3::ModuleInfo info;
    // Quote, backslash and tab must come out as JSON escapes and read back as the same characters.
    info.name = "A \"quoted\" \\ name\twith \xc3\xa9"; // quote, backslash, tab, e acute
    info.version = "2.0.1";
    // The commas inside these strings check that the trailing-comma removal leaves commas within
    // strings alone.
    info.vendor = "maker, inc.";
    info.url = "https://maker.example/?a=1,b=2";
    info.email = "x@maker.example";
    // kUnicode is left out, so its key must still be written and read false.
    info.factoryFlags =
        Steinberg::PFactoryInfo::kClassesDiscardable | Steinberg::PFactoryInfo::kComponentNonDiscardable;
    vst3::ModuleClassInfo c;
    c.classId = "00112233445566778899AABBCCDDEEFF";
    c.category = kVstAudioEffectClass;
    c.name = info.name;
    c.vendor = info.vendor;
    c.version = info.version;
    c.sdkVersion = "VST 3.7.2";
    c.classFlags = 1;
    c.cardinality = 1;
    info.classes = { c };

    const auto json = vst3::toModuleInfoJson (info);
    // The generator returns UTF-8 bytes; text turns them into a String before parsing.
    const auto parsed = parseModuleInfo (text (json));

    EXPECT_EQ (parsed["Name"].toString(), text (info.name));
    EXPECT_EQ (parsed["Factory Info"]["Vendor"].toString(), text (info.vendor));
    EXPECT_EQ (parsed["Factory Info"]["URL"].toString(), text (info.url));
    EXPECT_FALSE ((bool) parsed["Factory Info"]["Flags"]["Unicode"]);
    EXPECT_TRUE ((bool) parsed["Factory Info"]["Flags"]["Classes Discardable"]);
    EXPECT_TRUE ((bool) parsed["Factory Info"]["Flags"]["Component Non Discardable"]);

    const auto& parsedClass = parsed["Classes"][0];
    EXPECT_EQ (parsedClass["Name"].toString(), text (c.name));
    EXPECT_EQ ((int) parsedClass["Class Flags"], 1);
    ASSERT_TRUE (parsedClass["Sub Categories"].isArray());
    EXPECT_EQ (parsedClass["Sub Categories"].size(), 0);
    // Parsing alone cannot see layout, so this checks the exact bytes of an empty list: the
    // bracket opened on the key's line, closed on its own indented line, followed by a comma and
    // CR LF.
    EXPECT_NE (json.find ("      \"Sub Categories\": [\r\n      ],\r\n"), std::string::npos);
}
} // namespace qln
