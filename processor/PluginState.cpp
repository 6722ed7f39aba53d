#include "processor/PluginState.h"

#include "platform/NumberReading.h"
#include "platform/XmlReader.h"

#include "qln/ProductVersion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace qln
{
namespace
{
/** The state block's format. Stored in hosts' projects, so these never change. */
namespace stateFormat
{
constexpr const char* rootType = "QLN";
constexpr const char* paramType = "PARAM"; // the framework's parameter element
constexpr const char* idAttribute = "id";
constexpr const char* valueAttribute = "value";
constexpr const char* stateVersion = "stateVersion";
constexpr const char* pluginVersion = "pluginVersion";
constexpr const char* meterMode = "meterMode";
constexpr const char* editorScale = "editorScale";
constexpr const char* presetName = "presetName";
constexpr const char* abSlot = "abSlot";
constexpr const char* abElement = "AB";
constexpr const char* slotElement = "Slot";
constexpr const char* slotValues = "v";
constexpr int currentStateVersion = 2;
constexpr int slotDecimals = 6;
constexpr int defaultMeterMode = 1;
constexpr int maxMeterMode = 2;
constexpr double defaultEditorScale = 1.0;
constexpr double minEditorScale = 0.75, maxEditorScale = 2.0;
constexpr const char* defaultPresetName = "Default";

constexpr int headerBytes = 8;   // magic and length before the XML text
constexpr char magic[] = "VC2!"; // the framework's binary XML

/** What the reader accepts. A real state is about 1.3 KB with about 30 elements, 6 attributes on the root,
    2 on each "PARAM" and 1 on each "Slot", nested 3 deep. Its one long text is the preset name (at most
    Preset::maxNameLength characters, each at most 10 bytes escaped), so 8 MiB is far above any state
    this version writes, and text that large still reads quickly. Whatever loads saves back within these
    limits: the loaded tree keeps only what the state uses (see readPluginState). */
const XmlReadLimits limits { 8u << 20, 16, 256, 64 };

/** The names the state is read with; whatever else a block holds never becomes a name (readPluginState
    keeps none of it anyway). The root's type counts in any letter case, as the framework's own tag check
    has it; the framework's types below it are exact. An element of another name keeps its place under
    the name of a slot, since the slots are the children of "AB" whatever they are called, and is
    nothing elsewhere; attributes of other names are dropped. */
const XmlNames& names()
{
    static const XmlNames known {
        .elements = { { rootType, DocumentNames::anyCase }, paramType, abElement, slotElement },
        .unknownElements = UnknownNames::standIn,
        .standIn = slotElement,
        .attributes = { idAttribute, valueAttribute, stateVersion, pluginVersion, meterMode, editorScale, presetName,
            abSlot, slotValues },
        .unknownAttributes = UnknownNames::drop,
    };
    return known;
}
} // namespace stateFormat

/** A number attribute as the state stores it, read as the framework reads a number from text: the number
    it starts with, so text after it (a unit) is ignored; text that starts with no number reads as 0, a
    missing attribute as `fallback`. Never NaN; may be infinite, which the caller clamps. */
double readNumberAttribute (const juce::XmlElement& element, const char* name, double fallback)
{
    if (! element.hasAttribute (name))
        return fallback;

    return readLeadingNumber (element.getStringAttribute (name)).value_or (0.0);
}

/** A whole-number attribute, read as the framework reads an integer from text: the digits it starts with
    (so "2.9" and "2x" read 2), clamped into `minimum` .. `maximum`; text that starts with no digits reads
    as 0 before clamping, a missing attribute as `fallback`. */
int readIntegerAttribute (const juce::XmlElement& element, const char* name, int fallback, int minimum, int maximum)
{
    if (! element.hasAttribute (name))
        return juce::jlimit (minimum, maximum, fallback);

    const auto value = readLeadingInteger (element.getStringAttribute (name)).value_or (0);
    return (int) juce::jlimit ((juce::int64) minimum, (juce::int64) maximum, value);
}

/** The XML text of a state block: the framework's binary form ("VC2!", a little-endian length above 0,
    the text). Nothing when the block is not one; the text may be shorter than the length says. */
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= stateFormat::headerBytes)
        return nullptr;

    const auto* bytes = static_cast<const unsigned char*> (data);

    if (std::memcmp (bytes, stateFormat::magic, 4) != 0)
        return nullptr;

    const auto length = (std::uint32_t) bytes[4] | ((std::uint32_t) bytes[5] << 8) | ((std::uint32_t) bytes[6] << 16)
                        | ((std::uint32_t) bytes[7] << 24);

    if (length == 0 || length > (std::uint32_t) std::numeric_limits<int>::max())
        return nullptr;

    const auto available = (std::size_t) (sizeInBytes - stateFormat::headerBytes);
    return readXml (bytes + stateFormat::headerBytes, std::min ((std::size_t) length, available), stateFormat::limits,
        stateFormat::names());
}

/** The "PARAM" child for `identifier`, invalid when the tree has none. */
juce::ValueTree findParamChild (const juce::ValueTree& root, const juce::String& identifier)
{
    for (const auto& child : root)
        if (child.hasType (stateFormat::paramType) && child[stateFormat::idAttribute].toString() == identifier)
            return child;

    return {};
}

const StateSchema::Parameter* findParameter (const StateSchema& schema, const juce::String& identifier)
{
    for (const auto& parameter : schema.parameters)
        if (parameter.identifier == identifier)
            return &parameter;

    return nullptr;
}

juce::String slotText (const ValueList& values)
{
    juce::StringArray texts;

    for (const auto value : values)
        texts.add (juce::String (value, stateFormat::slotDecimals));

    return texts.joinIntoString (",");
}

/** The normalised value list of an "AB" "Slot", or nothing when the slot must keep what it held. */
std::optional<ValueList> readSlot (const juce::String& text, const ValueList& managedDefaults)
{
    // Counted before splitting, so a hostile list of a million commas is refused without a million strings.
    int numTokens = text.isEmpty() ? 0 : 1;

    for (auto c = text.getCharPointer(); ! c.isEmpty(); ++c)
        if (*c == ',')
            ++numTokens;

    if (numTokens < 1 || numTokens > (int) managedDefaults.size())
        return {};

    juce::StringArray tokens;
    tokens.addTokens (text, ",", "");

    ValueList values;
    values.reserve (managedDefaults.size());

    for (const auto& token : tokens)
    {
        // Read as the framework reads a number: a token that starts with none is 0. Slots hold normalised
        // values; anything else would put an out-of-range value into a parameter the moment the slot is
        // recalled.
        const auto value = readLeadingNumber (token).value_or (0.0);

        if (value < 0.0 || value > 1.0)
            return {};

        values.push_back ((float) value);
    }

    for (auto i = values.size(); i < managedDefaults.size(); ++i)
        values.push_back (managedDefaults[i]); // an older state knew fewer parameters

    return values;
}
} // namespace

StateSchema StateSchema::of (const juce::AudioProcessor& processor, const PresetManager& presetManager)
{
    StateSchema schema;

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto& range = ranged->getNormalisableRange();
            schema.parameters.push_back ({ ranged->getParameterID(), range.start, range.end,
                ranged->convertFrom0to1 (ranged->getDefaultValue()) });
        }

    for (const auto* managed : presetManager.getManagedParameters())
        schema.managedDefaults.push_back (managed->getDefaultValue());

    return schema;
}

void writePluginState (juce::ValueTree tree, const StateExtras& extras, juce::MemoryBlock& destination)
{
    tree.setProperty (stateFormat::stateVersion, stateFormat::currentStateVersion, nullptr);
    tree.setProperty (stateFormat::pluginVersion, productVersion, nullptr);
    tree.setProperty (stateFormat::meterMode, extras.meterMode, nullptr);
    tree.setProperty (stateFormat::editorScale, (double) extras.editorScale, nullptr);
    // A character XML cannot carry would make the block unreadable: the name is saved without it.
    tree.setProperty (stateFormat::presetName, withoutCharactersXmlCannotCarry (extras.presetName), nullptr);
    tree.setProperty (stateFormat::abSlot, extras.abSlot, nullptr);

    auto ab = tree.getOrCreateChildWithName (stateFormat::abElement, nullptr);
    ab.removeAllChildren (nullptr);

    for (const auto& slot : extras.slots)
    {
        juce::ValueTree element (stateFormat::slotElement);
        element.setProperty (stateFormat::slotValues, slotText (slot), nullptr);
        ab.appendChild (element, nullptr);
    }

    if (const auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

std::optional<LoadedState> readPluginState (const void* data, int sizeInBytes, const StateSchema& schema)
{
    const auto xml = readStateXml (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateFormat::rootType))
        return {};

    LoadedState loaded;

    // The tree keeps only what the state uses: one "PARAM" per known parameter with its identifier and
    // its value, nothing else. The saver adds the root's attributes and the slots, so a state that loads
    // saves back as the same small block, however many elements or attributes it came with. The root
    // keeps the framework's own type whatever letter case the block used.
    auto& root = loaded.tree;
    root = juce::ValueTree (stateFormat::rootType);

    // Values are clamped into their ranges here, and text that is no number reads as 0: the framework
    // would pass NaN on to the parameter, and the frequency ranges cannot snap numbers beyond an int.
    for (const auto* child : xml->getChildIterator())
    {
        if (child->getTagName() != stateFormat::paramType) // the framework's types are exact
            continue;

        const auto identifier = child->getStringAttribute (stateFormat::idAttribute);
        const auto* parameter = findParameter (schema, identifier);

        if (parameter == nullptr || findParamChild (root, identifier).isValid())
            continue; // a parameter this version does not have, or one named twice (the first counts)

        const auto value = readNumberAttribute (*child, stateFormat::valueAttribute, parameter->defaultValue);
        juce::ValueTree param (stateFormat::paramType);
        param.setProperty (stateFormat::idAttribute, identifier, nullptr);
        param.setProperty (stateFormat::valueAttribute,
            juce::jlimit ((double) parameter->minimum, (double) parameter->maximum, value), nullptr);
        root.appendChild (param, nullptr);
    }

    // A parameter the state does not know (an older version) starts at its default, not at whatever
    // the processor held before.
    for (const auto& parameter : schema.parameters)
    {
        if (findParamChild (root, parameter.identifier).isValid())
            continue;

        juce::ValueTree child (stateFormat::paramType);
        child.setProperty (stateFormat::idAttribute, parameter.identifier, nullptr);
        child.setProperty (stateFormat::valueAttribute, parameter.defaultValue, nullptr);
        root.appendChild (child, nullptr);
    }

    loaded.meterMode = readIntegerAttribute (
        *xml, stateFormat::meterMode, stateFormat::defaultMeterMode, 0, stateFormat::maxMeterMode);
    loaded.editorScale = (float) juce::jlimit (stateFormat::minEditorScale, stateFormat::maxEditorScale,
        readNumberAttribute (*xml, stateFormat::editorScale, stateFormat::defaultEditorScale));
    loaded.presetName = xml->getStringAttribute (stateFormat::presetName, stateFormat::defaultPresetName)
                            .substring (0, Preset::maxNameLength);
    loaded.abSlot = readIntegerAttribute (*xml, stateFormat::abSlot, 0, 0, PresetManager::numSlots - 1);

    const juce::XmlElement* ab = nullptr;

    for (const auto* child : xml->getChildIterator())
        if (ab == nullptr && child->getTagName() == stateFormat::abElement)
            ab = child;

    if (ab != nullptr)
    {
        // The first slots in order, whatever their elements are named; text between them is no slot.
        std::size_t slot = 0;

        for (const auto* child : ab->getChildIterator())
        {
            if (slot == loaded.slots.size())
                break;

            if (! child->isTextElement())
                loaded.slots[slot++] =
                    readSlot (child->getStringAttribute (stateFormat::slotValues), schema.managedDefaults);
        }
    }

    return loaded;
}
} // namespace qln
