#include "processor/QlnProcessor.h"

#include "LayoutProcessor.h"
#include "ProcessorTesting.h"
#include "processor/FactoryPresets.h"
#include "support/StringPool.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>

namespace qln
{
namespace
{
using test::makeProcessor;
using test::plainValue;
using test::setPlainValue;

const char* const zoneIds[] = { "zone", "zoneLow", "zoneHigh", "zoneAmount" };

/** Everything a state load may change, to compare before and after. */
struct Snapshot
{
    std::vector<float> values; // normalised, all 23 in layout order
    std::vector<ValueList> slots;
    juce::String name;
    int abSlot = 0;
    float editorScale = 0.0f;
    int meterMode = 0;
    std::vector<ValueList> history;

    bool operator== (const Snapshot&) const = default;
};

Snapshot snapshotOf (QlnProcessor& p)
{
    Snapshot s;
    for (auto* parameter : p.getParameters())
        s.values.push_back (parameter->getValue());
    for (int i = 0; i < PresetManager::numSlots; ++i)
        s.slots.push_back (p.presetManager.getSlot (i));
    s.name = p.presetManager.getCurrentName();
    s.abSlot = p.presetManager.getAbSlot();
    s.editorScale = p.editorScale.load();
    s.meterMode = p.meterMode.load();
    s.history = p.presetManager.getUndoHistory().history;
    return s;
}

juce::MemoryBlock stateOf (QlnProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void load (QlnProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

/** The framework's binary form around an XML text, built by hand: "VC2!", the length, the text, a zero. */
juce::MemoryBlock blockFromText (const juce::String& xmlText)
{
    const auto utf8 = xmlText.toUTF8();
    const auto length = (std::uint32_t) utf8.sizeInBytes() - 1;
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) length); // little-endian
    out.write (utf8.getAddress(), length);
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

juce::MemoryBlock blockFromXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

/** Every value a host, the engine or the editor could read is usable. */
void expectEverythingInRange (QlnProcessor& p, const std::string& context)
{
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        const auto normalised = ranged->getValue();
        const auto& range = ranged->getNormalisableRange();
        const auto raw = p.parameters.getRawParameterValue (ranged->getParameterID())->load();

        ASSERT_TRUE (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f)
            << context << " " << ranged->getParameterID() << " = " << normalised;
        ASSERT_TRUE (std::isfinite (raw) && raw >= range.start && raw <= range.end)
            << context << " " << ranged->getParameterID() << " raw " << raw;
    }

    ASSERT_GE (p.meterMode.load(), 0) << context;
    ASSERT_LE (p.meterMode.load(), 2) << context;
    ASSERT_GE (p.editorScale.load(), 0.75f) << context;
    ASSERT_LE (p.editorScale.load(), 2.0f) << context;
    ASSERT_TRUE (p.presetManager.getAbSlot() == 0 || p.presetManager.getAbSlot() == 1) << context;

    for (int i = 0; i < PresetManager::numSlots; ++i)
    {
        const auto slot = p.presetManager.getSlot (i);
        ASSERT_EQ (slot.size(), p.presetManager.getManagedParameters().size()) << context;
        for (const auto value : slot)
            ASSERT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f) << context << " slot " << i;
    }
}

/** The engine runs on whatever the processor holds: a block of a tone comes out finite. */
void expectFiniteOutput (QlnProcessor& p)
{
    p.prepareToPlay (44100.0, 512);
    auto buffer = test::bufferFrom<float> (test::signals::sine (44100.0, 300.0, 0.3, 0.1), 0, 2, 512);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i)));
}

class QlnProcessorStateTest : public test::ProcessorTestFixture
{
protected:
    /** A processor far from its fresh state: values, slots, name, slot index, scale and meter source. */
    void moveEverything (QlnProcessor& p)
    {
        std::mt19937 random (7);
        std::uniform_real_distribution<float> anywhere (0.0f, 1.0f);

        for (auto* parameter : p.getParameters())
            parameter->setValueNotifyingHost (anywhere (random));

        ValueList slotA, slotB;
        for (std::size_t i = 0; i < p.presetManager.getManagedParameters().size(); ++i)
        {
            slotA.push_back (anywhere (random));
            slotB.push_back (anywhere (random));
        }

        p.presetManager.setSlot (0, slotA);
        p.presetManager.setSlot (1, slotB);
        p.presetManager.setCurrentName ("Vox \"Lead\" <2> & more");
        p.presetManager.setAbSlot (1);
        p.editorScale = 1.37f;
        p.meterMode = 0;
    }

    /** The saved state of `p` with `edit` applied to its XML. */
    template <typename Edit>
    juce::MemoryBlock editedState (QlnProcessor& p, Edit&& edit)
    {
        auto xml = xmlOf (stateOf (p));
        edit (*xml);
        return blockFromXml (*xml);
    }
};
} // namespace

TEST_F (QlnProcessorStateTest, RoundTripsIntoAFreshProcessor)
{
    moveEverything (*processor);
    const auto saved = snapshotOf (*processor);

    auto fresh = makeProcessor();
    fresh->timerTick (1.0); // a history to be replaced
    load (*fresh, stateOf (*processor));
    const auto loaded = snapshotOf (*fresh);

    // Plain values go through text and back: equal to float precision.
    ASSERT_EQ (loaded.values.size(), 23u);
    for (std::size_t i = 0; i < saved.values.size(); ++i)
        EXPECT_NEAR (loaded.values[i], saved.values[i], 1.0e-6f) << fresh->getParameters()[(int) i]->getName (64);

    for (std::size_t s = 0; s < saved.slots.size(); ++s)
        for (std::size_t i = 0; i < saved.slots[s].size(); ++i)
            EXPECT_NEAR (loaded.slots[s][i], saved.slots[s][i], 0.5e-6f)
                << "slot " << s << " value " << i; // six decimals

    EXPECT_EQ (loaded.name, saved.name);
    EXPECT_EQ (loaded.abSlot, 1);
    EXPECT_FLOAT_EQ (loaded.editorScale, 1.37f);
    EXPECT_EQ (loaded.meterMode, 0);

    // The undo history restarts at the loaded values: one entry, nothing to undo, not modified.
    const auto undo = fresh->presetManager.getUndoHistory();
    ASSERT_EQ (undo.history.size(), 1u);
    EXPECT_EQ (undo.historyIndex, 0);
    EXPECT_LT (undo.pendingTime, 0.0);
    EXPECT_TRUE (PresetManager::valuesMatch (undo.history[0], fresh->presetManager.captureValues()));
    EXPECT_TRUE (
        PresetManager::valuesMatch (fresh->presetManager.getCleanValues(), fresh->presetManager.captureValues()));

    // Saving again gives the same block.
    EXPECT_EQ (stateOf (*fresh), stateOf (*processor));
}

TEST_F (QlnProcessorStateTest, BlockIsTheFrameworksBinaryXml)
{
    moveEverything (*processor);
    const auto block = stateOf (*processor);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    const auto length = (std::uint32_t) bytes[4] | (std::uint32_t) bytes[5] << 8 | (std::uint32_t) bytes[6] << 16
                        | (std::uint32_t) bytes[7] << 24;
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 ((const char*) bytes + 8, (int) length);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.fromFirstOccurrenceOf ("?>", false, false).containsChar ('\n')) << "one line";

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "QLN");

    const juce::StringArray attributes { "stateVersion", "pluginVersion", "meterMode", "editorScale", "presetName",
        "abSlot" };
    ASSERT_EQ (xml->getNumAttributes(), attributes.size());
    for (int i = 0; i < attributes.size(); ++i)
        EXPECT_EQ (xml->getAttributeName (i), attributes[i]);

    EXPECT_EQ (xml->getStringAttribute ("stateVersion"), "2");
    EXPECT_EQ (xml->getStringAttribute ("pluginVersion"), "1.1.0");
    EXPECT_EQ (xml->getStringAttribute ("meterMode"), "0");
    EXPECT_EQ (xml->getStringAttribute ("abSlot"), "1");

    int params = 0;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        ++params;
        const auto id = child->getStringAttribute ("id");
        EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"), plainValue (*processor, id))
            << id; // plain, not normalised
    }
    EXPECT_EQ (params, 23);

    const auto* ab = xml->getChildByName ("AB");
    ASSERT_NE (ab, nullptr);
    ASSERT_EQ (ab->getNumChildElements(), 2);

    for (int s = 0; s < 2; ++s)
    {
        const auto* slot = ab->getChildElement (s);
        EXPECT_EQ (slot->getTagName(), "Slot");
        juce::StringArray tokens;
        tokens.addTokens (slot->getStringAttribute ("v"), ",", "");
        ASSERT_EQ (tokens.size(), 20);
        const auto values = processor->presetManager.getSlot (s);

        for (int i = 0; i < tokens.size(); ++i)
        {
            EXPECT_EQ (tokens[i], juce::String (values[(std::size_t) i], 6)) << "slot " << s << " token " << i;
            EXPECT_EQ (tokens[i].fromFirstOccurrenceOf (".", false, false).length(), 6) << tokens[i];
        }
    }
}

// A state from before the zone existed: the zone starts at its defaults, not at what the processor held.
TEST_F (QlnProcessorStateTest, MissingParametersLoadTheirDefaults)
{
    const auto older = editedState (*processor,
        [] (juce::XmlElement& xml)
        {
            for (const auto* id : zoneIds)
                xml.removeChildElement (xml.getChildByAttribute ("id", id), true);
        });

    setPlainValue (*processor, "zone", 1.0f);
    setPlainValue (*processor, "zoneLow", 700.0f);
    setPlainValue (*processor, "zoneHigh", 1200.0f);
    setPlainValue (*processor, "zoneAmount", 90.0f);
    load (*processor, older);

    for (const auto* id : zoneIds)
    {
        auto& p = test::parameter (*processor, id);
        EXPECT_FLOAT_EQ (plainValue (*processor, id), p.convertFrom0to1 (p.getDefaultValue())) << id;
    }

    EXPECT_EQ (xmlOf (stateOf (*processor))->getNumChildElements(), 24) << "23 PARAM and AB";
}

TEST_F (QlnProcessorStateTest, MissingAttributesLoadTheirDefaults)
{
    moveEverything (*processor);
    const auto bare = editedState (*processor,
        [] (juce::XmlElement& xml)
        {
            for (const auto* name :
                { "meterMode", "editorScale", "presetName", "abSlot", "stateVersion", "pluginVersion" })
                xml.removeAttribute (name);
            xml.deleteAllChildElementsWithTagName ("AB");
        });

    const auto slotsBefore = snapshotOf (*processor).slots;
    load (*processor, bare);

    EXPECT_EQ (processor->meterMode.load(), 1);
    EXPECT_EQ (processor->editorScale.load(), 1.0f);
    EXPECT_EQ (processor->presetManager.getCurrentName(), "Default");
    EXPECT_EQ (processor->presetManager.getAbSlot(), 0);
    EXPECT_EQ (snapshotOf (*processor).slots, slotsBefore) << "without AB the slots keep what they held";
}

TEST_F (QlnProcessorStateTest, AttributesAreClamped)
{
    struct Case
    {
        const char* meterMode;
        const char* editorScale;
        const char* abSlot;
        int meter;
        float scale;
        int slot;
    };
    const Case cases[] = {
        { "7", "0.5", "-1", 2, 0.75f, 0 }, { "-3", "9", "5", 0, 2.0f, 1 },
        { "abc", "abc", "abc", 0, 0.75f, 0 }, // text that is no number reads as 0
        { "2.9", "1.5", "0.7", 2, 1.5f, 0 },  // integers are truncated
        { "nan", "nan", "nan", 0, 0.75f, 0 },
        { "1e300", "inf", "-inf", 1, 2.0f, 0 }, // an integer ends at the first character that is no digit
        { "2x", "1.5x", "1 (B)", 2, 1.5f, 1 },  // text after the number is ignored
        { "99999999999999999999", "-1e9999999999", "-99999999999999999999", 2, 0.75f, 0 }, // no wrap-around
    };

    for (const auto& c : cases)
    {
        const auto block = editedState (*processor,
            [&] (juce::XmlElement& xml)
            {
                xml.setAttribute ("meterMode", c.meterMode);
                xml.setAttribute ("editorScale", c.editorScale);
                xml.setAttribute ("abSlot", c.abSlot);
            });
        load (*processor, block);

        EXPECT_EQ (processor->meterMode.load(), c.meter) << c.meterMode;
        EXPECT_EQ (processor->editorScale.load(), c.scale) << c.editorScale;
        EXPECT_EQ (processor->presetManager.getAbSlot(), c.slot) << c.abSlot;
    }
}

TEST_F (QlnProcessorStateTest, ParameterValuesAreClampedAndNeverNaN)
{
    struct Case
    {
        const char* id;
        const char* text;
        float expected;
    };
    const Case cases[] = {
        { "target", "-99", -40.0f },
        { "target", "nan", -6.0f }, // no number reads as 0, clamped into -40..-6
        { "range", "abc", 0.0f },
        { "lookahead", "1e30", 30.0f },
        { "zoneLow", "-5", 100.0f },
        { "zoneHigh", "inf", 1500.0f },
        { "characterType", "7", 2.0f },
        // Text after the number is ignored, as the framework reads a number.
        { "target", "-12 LUFS", -12.0f },
        { "characterType", "2x", 2.0f },
        { "lookahead", " 12 ms", 12.0f },
    };

    for (const auto& c : cases)
    {
        const auto block = editedState (*processor,
            [&] (juce::XmlElement& xml) { xml.getChildByAttribute ("id", c.id)->setAttribute ("value", c.text); });
        load (*processor, block);
        EXPECT_FLOAT_EQ (plainValue (*processor, c.id), c.expected) << c.id << " = " << c.text;
        expectEverythingInRange (*processor, c.text);
    }
}

// A host's NaN changes no parameter, so the state saved after it holds the values from before and no
// "nan" text, and it restores them in a fresh processor.
TEST_F (QlnProcessorStateTest, AHostsNaNIsNeverSaved)
{
    moveEverything (*processor);
    const auto before = snapshotOf (*processor);

    for (auto* parameter : processor->getParameters())
        parameter->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());

    const auto block = stateOf (*processor);
    EXPECT_FALSE (xmlOf (block)->toString().containsIgnoreCase ("nan"));

    auto fresh = makeProcessor();
    load (*fresh, block);
    const auto loaded = snapshotOf (*fresh);
    ASSERT_EQ (loaded.values.size(), before.values.size());
    for (std::size_t i = 0; i < before.values.size(); ++i)
        EXPECT_NEAR (loaded.values[i], before.values[i], 1.0e-6f) << fresh->getParameters()[(int) i]->getName (64);
}

// Escaped text costs reading time in proportion to its length. A state at its size cap made of one
// escaped character after another, in the preset name or as text, loads with the name cut to the longest
// kept; on this machine it takes a small part of a second (bench/), and the bound here only guards
// against the minutes a reader that grows its text one character at a time would take.
TEST_F (QlnProcessorStateTest, EscapedTextAtTheSizeCapLoadsWithoutStalling)
{
    constexpr std::size_t cap = 8u << 20;
    const auto escaped = [] (std::size_t bytes)
    {
        std::string run;
        run.reserve (bytes);
        while (run.size() + 5 <= bytes)
            run += "&amp;";
        return run;
    };

    const auto head = std::string ("<QLN presetName=\"");
    const auto tail = std::string ("\"></QLN>");
    const std::string inTheName = head + escaped (cap - 64) + tail;
    const std::string asText = "<QLN presetName=\"Text\">" + escaped (cap - 64) + "</QLN>";

    for (const auto& [where, text, name] :
        { std::tuple { "in the name", &inTheName, juce::String::repeatedString ("&", Preset::maxNameLength) },
            std::tuple { "as text", &asText, juce::String ("Text") } })
    {
        SCOPED_TRACE (where);
        const auto block = blockFromText (juce::String (juce::CharPointer_UTF8 (text->c_str())));
        ASSERT_LE (block.getSize(), cap + 9);

        const auto start = juce::Time::getMillisecondCounterHiRes();
        load (*processor, block);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 30000.0);
        EXPECT_EQ (processor->presetManager.getCurrentName(), name);
    }
}

TEST_F (QlnProcessorStateTest, SlotsArePaddedOrKept)
{
    moveEverything (*processor);
    const auto held = snapshotOf (*processor).slots;
    const auto& managed = processor->presetManager.getManagedParameters();

    const auto tokens = [] (int count, const char* token)
    {
        juce::StringArray list;
        for (int i = 0; i < count; ++i)
            list.add (token);
        return list.joinIntoString (",");
    };

    struct Case
    {
        juce::String v;
        bool taken;
        const char* what;
    };
    const Case cases[] = {
        { tokens (20, "0.250000"), true, "20 values" },
        { tokens (16, "0.250000"), true, "16 values: the zone from its defaults" },
        { tokens (1, "0.250000"), true, "1 value" },
        { tokens (20, "x"), true, "no numbers: read as 0" },
        { tokens (19, "0.5") + ",0.75 (B)", true, "text after a number" },
        { tokens (21, "0.250000"), false, "21 values" },
        { "", false, "empty" },
        { tokens (19, "0.25") + ",1.5", false, "out of range" },
        { tokens (19, "0.25") + ",-0.1", false, "negative" },
        { tokens (19, "0.25") + ",nan", true, "not a number: read as 0, never NaN" },
        { tokens (19, "0.25") + ",inf", false, "infinite" },
        { tokens (100000, "0"), false, "a hundred thousand values" },
    };

    for (const auto& c : cases)
    {
        for (int s = 0; s < 2; ++s)
            processor->presetManager.setSlot (s, held[(std::size_t) s]);

        const auto block = editedState (*processor,
            [&] (juce::XmlElement& xml) { xml.getChildByName ("AB")->getChildElement (1)->setAttribute ("v", c.v); });
        load (*processor, block);

        const auto slotA = processor->presetManager.getSlot (0);
        ASSERT_EQ (slotA.size(), held[0].size());
        for (std::size_t i = 0; i < slotA.size(); ++i) // read back from its six decimals
            EXPECT_NEAR (slotA[i], held[0][i], 0.5e-6f) << c.what;

        const auto slotB = processor->presetManager.getSlot (1);

        if (! c.taken)
        {
            EXPECT_EQ (slotB, held[1]) << c.what;
            continue;
        }

        juce::StringArray given;
        given.addTokens (c.v, ",", "");
        ASSERT_EQ (slotB.size(), managed.size()) << c.what;

        for (std::size_t i = 0; i < managed.size(); ++i)
        {
            // The framework's reading of the token, except that its NaN ("nan") is no number: 0.
            const auto read = i < (std::size_t) given.size() ? given[(int) i].getDoubleValue() : 0.0;
            const auto expected = i >= (std::size_t) given.size() ? managed[i]->getDefaultValue()
                                  : std::isnan (read)             ? 0.0f
                                                                  : (float) read;
            EXPECT_EQ (slotB[i], expected) << c.what << " value " << i;
        }
    }
}

TEST_F (QlnProcessorStateTest, OnlyTheFirstTwoSlotsAreRead)
{
    const auto block = editedState (*processor,
        [] (juce::XmlElement& xml)
        {
            auto* ab = xml.getChildByName ("AB");
            ab->getChildElement (0)->setAttribute ("v", "0.1");
            auto* renamed = ab->getChildElement (1);
            renamed->setTagName ("Other"); // the tag is not looked at
            renamed->setAttribute ("v", "0.2");
            ab->createNewChildElement ("Slot")->setAttribute ("v", "0.3");
        });

    load (*processor, block);
    EXPECT_EQ (processor->presetManager.getSlot (0)[0], 0.1f);
    EXPECT_EQ (processor->presetManager.getSlot (1)[0], 0.2f);
}

TEST_F (QlnProcessorStateTest, UnreadableBlocksChangeNothing)
{
    moveEverything (*processor);
    processor->timerTick (1.0);
    const auto before = snapshotOf (*processor);
    const auto valid = stateOf (*processor);
    const auto validText = xmlOf (valid)->toString();

    auto wrongMagic = valid;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    auto zeroLength = valid;
    std::fill_n (static_cast<char*> (zeroLength.getData()) + 4, 4, 0);
    auto negativeLength = valid;
    static_cast<unsigned char*> (negativeLength.getData())[7] = 0x80;
    juce::MemoryBlock eightBytes (valid.getData(), 8);

    // A lead byte of a four-byte sequence without its continuation, inside the last slot's values.
    auto notUtf8 = valid;
    {
        const auto* text = static_cast<const char*> (notUtf8.getData());
        const auto lastComma = std::string_view (text, notUtf8.getSize()).rfind (',');
        ASSERT_NE (lastComma, std::string_view::npos);
        static_cast<unsigned char*> (notUtf8.getData())[lastComma] = 0xf0;
    }

    // Nested far deeper than any state: the framework's reader would run out of stack.
    juce::String deep = "<QLN>";
    for (int i = 0; i < 200000; ++i)
        deep << "<a>";

    struct Case
    {
        juce::MemoryBlock block;
        const char* what;
    };
    const Case cases[] = {
        { {}, "empty" },
        { eightBytes, "8 bytes" },
        { wrongMagic, "other magic" },
        { zeroLength, "length 0" },
        { negativeLength, "length with the top bit set" },
        { blockFromText ("this is not XML"), "not XML" },
        { blockFromText (validText.substring (0, validText.length() / 2)), "cut in half" },
        { blockFromText (validText.replace ("<QLN", "<Other").replace ("</QLN>", "</Other>")), "another root" },
        { blockFromText (deep), "nested 200000 deep" },
        { notUtf8, "not UTF-8" },
    };

    for (const auto& c : cases)
    {
        processor->setStateInformation (c.block.getData(), (int) c.block.getSize());
        EXPECT_TRUE (snapshotOf (*processor) == before) << c.what;
    }

    processor->setStateInformation (nullptr, 100);
    EXPECT_TRUE (snapshotOf (*processor) == before) << "no data";
}

TEST_F (QlnProcessorStateTest, RootTagInAnyLetterCaseLoads)
{
    moveEverything (*processor);
    const auto text = xmlOf (stateOf (*processor))->toString().replace ("<QLN", "<qln").replace ("</QLN>", "</qln>");

    auto fresh = makeProcessor();
    load (*fresh, blockFromText (text));
    EXPECT_EQ (fresh->presetManager.getCurrentName(), processor->presetManager.getCurrentName());
    EXPECT_EQ (xmlOf (stateOf (*fresh))->getTagName(), "QLN") << "saved again under the proper tag";
}

// A loaded state put its saved value into "gainOut": the next check sends the running gain again even
// though it has not moved since the last write (0 dB while bypassed).
TEST_F (QlnProcessorStateTest, LoadingDoesNotLeaveAStaleGainReadOut)
{
    setPlainValue (*processor, "gainOut", 5.0f);
    const auto withStaleReadOut = stateOf (*processor);
    setPlainValue (*processor, "gainOut", 0.0f);

    processor->prepareToPlay (44100.0, 256);
    setPlainValue (*processor, "bypass", 1.0f);
    const auto silence = std::vector<double> (256 * 12, 0.0);
    test::play (*processor, silence, 256, 2);
    ASSERT_EQ (plainValue (*processor, "gainOut"), 0.0f);

    load (*processor, withStaleReadOut);
    ASSERT_EQ (plainValue (*processor, "gainOut"), 5.0f);
    setPlainValue (*processor, "bypass", 1.0f); // the state also switched bypass off

    test::play (*processor, silence, 256, 2);
    EXPECT_EQ (plainValue (*processor, "gainOut"), 0.0f);
}

// Hosts save and load from their own threads while the message thread works on presets, slots and the
// undo history: nothing may tear or crash, and every load leaves a usable processor.
TEST_F (QlnProcessorStateTest, HostThreadStateCallsRaceNothing)
{
    moveEverything (*processor);
    const auto valid = stateOf (*processor);
    std::atomic<bool> done { false };

    std::thread hostThread (
        [&]
        {
            for (int i = 0; i < 200; ++i)
            {
                juce::MemoryBlock block;
                processor->getStateInformation (block);
                const auto xml = xmlOf (block);
                EXPECT_TRUE (xml != nullptr && xml->getChildByName ("AB")->getNumChildElements() == 2);
                load (*processor, i % 2 == 0 ? valid : block);
            }
            done = true;
        });

    const auto popLead = factoryPresets()[8];
    double now = 0.0;

    while (! done)
    {
        processor->timerTick (now += 0.05);
        processor->presetManager.setSlot (0, processor->presetManager.captureValues());
        processor->presetManager.setCurrentName ("Name " + juce::String (now));
        processor->presetManager.loadPreset (popLead);
        test::deliverPostedMessages();
    }

    hostThread.join();
    expectEverythingInRange (*processor, "after the race");
}

// States come from project files: random blocks and damaged copies of a real one never crash the load
// and never leave a value out of its range.
TEST_F (QlnProcessorStateTest, RandomAndDamagedBlocksLeaveEverythingInRange)
{
    moveEverything (*processor);
    const auto valid = stateOf (*processor);
    const auto validText = xmlOf (valid)->toString();
    std::mt19937 random (20240611);

    const auto below = [&random] (std::size_t n) { return n == 0 ? 0 : (std::size_t) (random() % n); };
    const char* const awkward[] = { "nan", "inf", "-inf", "1e39", "-1e39", "abc", "", "0.5", "-3",
        "99999999999999999999", ",", ",,", "<", ">", "\"", "&amp;", "\xff\xfe", "0x1F", " ", "1,2,3" };

    for (int round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock block;

        switch (round % 3)
        {
            case 0: // random bytes, half of them behind a valid header
            {
                std::vector<char> bytes (below (300));
                for (auto& b : bytes)
                    b = (char) random();
                if (round % 2 == 0 && bytes.size() >= 8)
                {
                    std::copy_n ("VC2!", 4, bytes.begin());
                    const auto length = (std::uint32_t) (bytes.size() - 8);
                    for (int i = 0; i < 4; ++i)
                        bytes[(std::size_t) (4 + i)] = (char) (length >> (8 * i));
                }
                block = juce::MemoryBlock (bytes.data(), bytes.size());
                break;
            }
            case 1: // a valid block with bytes flipped, cut or moved
            {
                block = valid;
                auto* data = static_cast<char*> (block.getData());
                for (auto flips = 1 + below (8); flips > 0; --flips)
                    data[below (block.getSize())] ^= (char) (1 << below (8));
                if (random() % 4 == 0)
                    block.setSize (below (block.getSize()));
                break;
            }
            default: // a valid text with an attribute value or a piece of text replaced
            {
                auto text = validText;
                for (auto edits = 1 + below (4); edits > 0; --edits)
                {
                    const auto quote = text.indexOfChar ((int) below ((std::size_t) text.length()), '"');
                    const auto end = quote < 0 ? -1 : text.indexOfChar (quote + 1, '"');
                    if (end > quote)
                        text =
                            text.substring (0, quote + 1) + awkward[below (std::size (awkward))] + text.substring (end);
                    else
                        text = text.substring (0, (int) below ((std::size_t) text.length()));
                }
                block = blockFromText (text);
                break;
            }
        }

        processor->setStateInformation (block.getData(), (int) block.getSize());
        expectEverythingInRange (*processor, "round " + std::to_string (round));
        if (HasFatalFailure())
            return;
    }

    // The engine runs on whatever was loaded last.
    expectFiniteOutput (*processor);
}
// Text the framework's reader hung on, and numbers its conversion overflowed on, load like any other state:
// the reader reads them by the standard, and numbers that are no number read as 0 before clamping.
TEST_F (QlnProcessorStateTest, AwkwardButWellFormedStatesLoadInRange)
{
    const juce::String longDigits (std::string (100000, '9'));

    enum Expected
    {
        zero,
        bottom,
        top,
        kept,
        taken
    };

    struct Case
    {
        const char* what;
        juce::String text;
        Expected input, editorScale, slot;
    };

    const Case cases[] = {
        { "an instruction and text inside the root", "<QLN> x<?pi ?>y<PARAM id=\"input\" value=\"0\"/></QLN>", zero,
            kept, kept },
        { "long exponents",
            "<QLN editorScale=\"1e9999999999\"><PARAM id=\"input\" value=\"-1e9999999999\"/><AB>"
            "<Slot v=\"1e-9999999999\"/></AB></QLN>",
            bottom, top, taken },
        { "long digit runs",
            "<QLN editorScale=\"-" + longDigits + "\"><PARAM id=\"input\" value=\"" + longDigits
                + "\"/><AB><Slot v=\"0." + longDigits + "\"/></AB></QLN>",
            top, bottom, taken },
        { "exponents beyond 64 bits",
            "<QLN editorScale=\"2e99999999999999999999\"><PARAM id=\"input\" value=\"-1e-99999999999999999999\"/>"
            "<AB><Slot v=\"1e99999999999999999999\"/></AB></QLN>",
            zero, top, kept },
    };

    for (const auto& c : cases)
    {
        auto fresh = makeProcessor();
        const auto slotBefore = fresh->presetManager.getSlot (0);
        load (*fresh, blockFromText (c.text));
        expectEverythingInRange (*fresh, c.what);

        auto* input = dynamic_cast<juce::RangedAudioParameter*> (fresh->parameters.getParameter ("input"));
        ASSERT_NE (input, nullptr);
        const auto& range = input->getNormalisableRange();
        const auto inputDb = plainValue (*fresh, "input");
        EXPECT_FLOAT_EQ (inputDb, c.input == zero ? 0.0f : c.input == top ? range.end : range.start) << c.what;
        EXPECT_FLOAT_EQ (fresh->editorScale.load(), c.editorScale == kept  ? 1.0f
                                                    : c.editorScale == top ? 2.0f
                                                                           : 0.75f)
            << c.what;
        EXPECT_EQ (fresh->presetManager.getSlot (0) != slotBefore, c.slot == taken) << c.what;
        EXPECT_LT (stateOf (*fresh).getSize(), 4096u) << c.what;
    }
}

// States from hostile hosts or damaged projects: each must change nothing, leave the engine producing
// finite output, and neither hang the load nor any later save. (The time bound is a hang guard: the
// framework took seconds to minutes on some of these before they were refused.)
TEST_F (QlnProcessorStateTest, HostileBlocksChangeNothingAndNeverHang)
{
    moveEverything (*processor);
    const auto before = snapshotOf (*processor);
    const auto validText = xmlOf (stateOf (*processor))->toString (juce::XmlElement::TextFormat().singleLine());

    // Built as standard strings: appending to the framework's strings one piece at a time is quadratic.
    const auto manyAttributes = [] (int count)
    {
        std::string attributes;
        for (int i = 0; i < count; ++i)
            attributes += " a" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
        return juce::String (attributes);
    };
    const auto repeated = [] (char c, std::size_t count) { return juce::String (std::string (count, c)); };

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };

    const Case cases[] = {
        { "self-referring entity", blockFromText ("<!DOCTYPE QLN [<!ENTITY a \"x&a;\">]><QLN presetName=\"&a;\"/>") },
        { "100,000 attributes on the root", blockFromText ("<QLN" + manyAttributes (100000) + "/>") },
        { "100,000 attributes on one PARAM",
            blockFromText ("<QLN><PARAM id=\"input\" value=\"3\"" + manyAttributes (100000) + "/></QLN>") },
        { "65 attributes on the root", blockFromText ("<QLN" + manyAttributes (65) + "/>") },
        { "a 32 MB element name", blockFromText ("<QLN><" + repeated ('x', 32u << 20) + "/></QLN>") },
        { "a 9 MB preset name", blockFromText ("<QLN presetName=\"" + repeated ('n', 9u << 20) + "\"/>") },
        { "cut inside the root tag", blockFromText ("<QLN") },
        { "cut inside the first attribute", blockFromText ("<QLN stateVersion=") },
        { "cut in the middle", blockFromText (validText.substring (0, validText.length() / 2)) },
        { "root never closed", blockFromText (validText.upToLastOccurrenceOf ("</QLN>", false, false)) },
        { "a PARAM with two ids and two values",
            blockFromText ("<QLN><PARAM id=\"input\" value=\"3.0\" id=\"latency\" value=\"1.0\"/></QLN>") },
        { "bypass with two values", blockFromText ("<QLN><PARAM id=\"bypass\" value=\"0\" value=\"30\"/></QLN>") },
        { "a self-referring entity behind '<!-->'",
            blockFromText ("<!--><!DOCTYPE QLN [<!ENTITY a \"x&a;\">]><QLN presetName=\"&a;\"/>") },
        { "a self-referring entity behind '<?>'",
            blockFromText ("<?><!DOCTYPE QLN [<!ENTITY a \"x&a;\">]><QLN presetName=\"&a;\"/>") },
        { "an external entity",
            blockFromText ("<!DOCTYPE QLN [<!ENTITY v SYSTEM \"file:///etc/hostname\">]><QLN presetName=\"&v;\"/>") },
        { "an external parameter entity",
            blockFromText (
                "<!DOCTYPE QLN [<!ENTITY % p SYSTEM \"file:///etc/hostname\"> %p;]><QLN presetName=\"x\"/>") },
        { "200,000 nested elements",
            blockFromText ("<QLN>" + juce::String::repeatedString ("<a>", 200000) + "</QLN>") },
    };

    for (const auto& c : cases)
    {
        const auto start = std::chrono::steady_clock::now();
        processor->setStateInformation (c.block.getData(), (int) c.block.getSize());
        const auto saved = stateOf (*processor);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        EXPECT_TRUE (snapshotOf (*processor) == before) << c.what;
        EXPECT_LT (saved.getSize(), 4096u) << c.what;
        EXPECT_LT (seconds, 30.0) << c.what << ": hung"; // what was kept shows in the saved size
    }

    expectFiniteOutput (*processor);
}

// The longest name kept, in the character that grows most when escaped, saves and loads back whole; a
// longer one (no preset file or earlier build gives one) loads cut to that length.
TEST_F (QlnProcessorStateTest, TheLongestPresetNameRoundTrips)
{
    const auto longest = juce::String::repeatedString ("\"", Preset::maxNameLength);
    processor->presetManager.setCurrentName (longest);

    auto fresh = makeProcessor();
    load (*fresh, stateOf (*processor));
    EXPECT_EQ (fresh->presetManager.getCurrentName(), longest);

    processor->presetManager.setCurrentName (longest + "more");
    load (*fresh, stateOf (*processor));
    EXPECT_EQ (fresh->presetManager.getCurrentName(), longest);

    // Whatever the writer escapes comes back: tabs and line ends, quotes, non-ASCII. A control character
    // XML cannot carry (the framework's writer would write "&#1;", which no conforming reader accepts) is
    // left out, so the block still loads.
    const auto awkward =
        juce::String (juce::CharPointer_UTF8 ("V\xc3\xb6x\t\xe2\x80\x9cLead\xe2\x80\x9d\n&<'>\xf0\x9f\x98\x80\r"));
    processor->presetManager.setCurrentName (awkward + juce::String::charToString (1) + "\x1f");
    load (*fresh, stateOf (*processor));
    EXPECT_EQ (fresh->presetManager.getCurrentName(), awkward);
}

// What this version and earlier ones wrote still loads, a few extra attributes included.
TEST_F (QlnProcessorStateTest, StatesWithinTheLimitsStillLoad)
{
    moveEverything (*processor);
    auto xml = xmlOf (stateOf (*processor));
    for (int i = 0; xml->getNumAttributes() < 64; ++i)
        xml->setAttribute ("extra" + juce::String (i), i);

    auto fresh = makeProcessor();
    load (*fresh, blockFromXml (*xml));
    EXPECT_EQ (fresh->presetManager.getCurrentName(), processor->presetManager.getCurrentName());
    EXPECT_EQ (fresh->editorScale.load(), processor->editorScale.load());
}

int countElements (const juce::XmlElement& element)
{
    int count = 1;
    for (const auto* child : element.getChildIterator())
        count += countElements (*child);
    return count;
}

// Whatever loads saves back as a block that loads: a state filled to every limit of the reader (attributes
// on the root, elements, attributes per element, nesting), with unknown elements, a PARAM named twice and
// one of no parameter, loads; the block saved after it is the state without the extras, byte for byte,
// and loads again.
TEST_F (QlnProcessorStateTest, OverFullStatesSaveBackAsBlocksThatLoad)
{
    moveEverything (*processor);
    const auto clean = stateOf (*processor);
    auto xml = xmlOf (clean);

    for (int i = 0; xml->getNumAttributes() < 64; ++i)
        xml->setAttribute ("extra" + juce::String (i), i);

    auto* duplicate = xml->createNewChildElement ("PARAM");
    duplicate->setAttribute ("id", "input");
    duplicate->setAttribute ("value", "-3");
    auto* unknown = xml->createNewChildElement ("PARAM");
    unknown->setAttribute ("id", "unknown");
    unknown->setAttribute ("value", "1");

    auto* deepest = xml.get();
    for (int depth = 1; depth < 16; ++depth)
        deepest = deepest->createNewChildElement ("Deep");

    for (int i = 0; countElements (*xml) < 256; ++i)
    {
        auto* extra = xml->createNewChildElement ("Extra");
        for (int a = 0; a < 64; ++a)
            extra->setAttribute ("a" + juce::String (a), i);
    }

    ASSERT_EQ (countElements (*xml), 256);
    const auto overFull = blockFromXml (*xml);

    auto fresh = makeProcessor();
    load (*fresh, overFull);
    EXPECT_EQ (fresh->presetManager.getCurrentName(), processor->presetManager.getCurrentName()) << "it loaded";
    const auto savedBack = stateOf (*fresh);
    EXPECT_EQ (savedBack, clean) << "the extras are dropped, nothing else changes";

    auto again = makeProcessor();
    load (*again, savedBack);
    EXPECT_EQ (again->presetManager.getCurrentName(), processor->presetManager.getCurrentName()) << "it loads back";
    EXPECT_EQ (stateOf (*again), savedBack);

    // One element or attribute more is beyond what any version wrote.
    xml->createNewChildElement ("Extra");
    load (*again, blockFromXml (*xml));
    EXPECT_EQ (stateOf (*again), savedBack) << "refused, nothing changed";
}

// Names a state never holds, in every place a block can carry them (attributes of the root, of "PARAM"s
// and of the slots, elements below the root and after the slots, 64 attributes of new names on each of
// many elements): the block loads as the same block without them, and none of its names is left in the
// framework's process-wide pool, where each would stay for the life of the host.
TEST_F (QlnProcessorStateTest, NamesAStateNeverHoldsAreDroppedAndNeverPooled)
{
    moveEverything (*processor);
    const auto clean = stateOf (*processor);
    const auto cleanText = xmlOf (clean)->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

    stringpool::NameSource fresh (1000);
    const auto element = [&] (int count) { return "<" + fresh.next() + fresh.attributes (count) + "/>"; };

    auto text = cleanText.replace ("<QLN ", "<QLN" + fresh.attributes (40) + " ")
                    .replace ("<PARAM ", "<PARAM" + fresh.attributes (2) + " ")
                    .replace ("<Slot ", "<Slot" + fresh.attributes (3) + " ")
                    .replace ("</AB>", element (5) + "</AB>");
    for (int i = 0; i < 12; ++i)
        text = text.replace ("</QLN>", element (64) + "</QLN>");
    ASSERT_LT (fresh.usedCount(), fresh.size());

    stringpool::holdCollection();
    auto fresher = makeProcessor();
    load (*fresher, blockFromText (text));
    EXPECT_EQ (stateOf (*fresher), clean);
    EXPECT_EQ (stringpool::pooledOf (fresh.used()), std::vector<std::string>());
}

// Hosts keep states in their projects: a block this version wrote must load into every later build and,
// saved again unchanged, come back byte for byte. The block was saved once by this version after
// moveEverything (set QLN_WRITE_SAVED_STATE=1 to write it anew only when the format is meant to change).
TEST_F (QlnProcessorStateTest, StateSavedByThisVersionLoadsAndSavesUnchanged)
{
    const juce::File savedFile (QLN_SOURCE_DIR "/tests/processor/data/state-1.1.0.bin");
    moveEverything (*processor);
    const auto block = stateOf (*processor);

    if (juce::SystemStats::getEnvironmentVariable ("QLN_WRITE_SAVED_STATE", {}) == "1")
    {
        ASSERT_TRUE (savedFile.replaceWithData (block.getData(), block.getSize()));
    }

    juce::MemoryBlock saved;
    ASSERT_TRUE (savedFile.loadFileAsData (saved)) << savedFile.getFullPathName();
    EXPECT_EQ (block, saved);

    auto fresh = makeProcessor();
    load (*fresh, saved);
    EXPECT_EQ (stateOf (*fresh), saved); // every value, slot, name and setting came back
}

// Slots and undo entries hold values by position, and hosts address parameters by index: a state this
// version saved means the same to a later build only while each of its parameters keeps its place. New
// parameters are appended; inserting, removing or moving one fails here.
TEST_F (QlnProcessorStateTest, ParametersKeepThePlacesSavedStatesHoldThemAt)
{
    // The parameters in the order this version creates them, as its saved slots and hosts rely on.
    const juce::StringArray savedOrder { "target", "range", "speed", "floor", "tight", "mode", "compThreshold",
        "compTargetGR", "latency", "lookahead", "deEss", "character", "characterType", "input", "output", "mix",
        "bypass", "delta", "gainOut", "zone", "zoneLow", "zoneHigh", "zoneAmount" };
    const juce::StringArray notInSlots { "bypass", "delta", "gainOut" };

    const auto& all = processor->getParameters();
    ASSERT_GE (all.size(), savedOrder.size());
    for (int i = 0; i < savedOrder.size(); ++i)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter&> (*all[i]).getParameterID(), savedOrder[i])
            << "position " << i;

    // Slot A of the saved state lands, value by value, on the parameters at those places.
    juce::MemoryBlock saved;
    ASSERT_TRUE (juce::File (QLN_SOURCE_DIR "/tests/processor/data/state-1.1.0.bin").loadFileAsData (saved));
    load (*processor, saved);
    const auto slotA = processor->presetManager.getSlot (0);
    ASSERT_EQ (slotA.size(), (std::size_t) (savedOrder.size() - notInSlots.size()));
    processor->presetManager.applyValues (slotA);

    std::size_t position = 0;
    for (const auto& id : savedOrder)
    {
        if (notInSlots.contains (id))
            continue;

        auto& p = test::parameter (*processor, id);
        const auto stored = slotA[position++];
        EXPECT_NEAR (p.getValue(), p.convertTo0to1 (p.convertFrom0to1 (stored)), 1.0e-6f) << id;
    }
}
} // namespace qln
