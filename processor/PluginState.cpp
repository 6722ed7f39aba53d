#include "processor/PluginState.h"

#include "processor/XmlLimits.h"

#include "qln/ProductVersion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

constexpr int headerBytes = 8; // magic and length before the XML text

/** What the framework's reader may be given. A real state is about 1.3 KB with about 30 tags, 6
    attributes on the root, 2 on each "PARAM" and 1 on each "Slot". Its one long text is the preset name
    (at most Preset::maxNameLength characters, each at most 10 bytes escaped), so 8 MiB is far above any
    state this version writes, and text that large still parses quickly. The tag count bounds the
    nesting too: the reader descends once per level, a few hundred bytes of stack each. */
const XmlLimits limits { 8u << 20, 256, 64 };
} // namespace stateFormat

/** Reads a number as the state stores it (attributes are text): text that is no number reads as 0, a
    missing attribute as `fallback`. Never NaN. */
double readNumber (const juce::var& value, double fallback)
{
    if (value.isVoid())
        return fallback;

    const auto number = (double) value;
    return std::isnan (number) ? 0.0 : number;
}

/** The text part of a state block, as far as the block holds it (empty when there is no header). */
std::pair<const char*, std::size_t> xmlTextOf (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= stateFormat::headerBytes)
        return { nullptr, 0 };

    const auto* bytes = static_cast<const unsigned char*> (data);
    const auto length = (std::uint32_t) bytes[4] | ((std::uint32_t) bytes[5] << 8) | ((std::uint32_t) bytes[6] << 16)
                        | ((std::uint32_t) bytes[7] << 24);
    const auto available = (std::size_t) (sizeInBytes - stateFormat::headerBytes);
    return { reinterpret_cast<const char*> (bytes + stateFormat::headerBytes),
        std::min ((std::size_t) length, available) };
}

/** Text the framework's reader must not be given: beyond the limits above, not shaped like a document
    its writer produces (see XmlLimits.h), or bytes that are not UTF-8 (its string code trusts the
    encoding and can step past the end of a text that breaks it). */
bool isUnsafeText (const void* data, int sizeInBytes)
{
    const auto [text, length] = xmlTextOf (data, sizeInBytes);

    if (text == nullptr)
        return false; // too short to be read at all; the framework refuses it

    // The framework's reader stops at a zero byte; so does the check, so both see the same text.
    const auto readable = (std::size_t) (std::find (text, text + length, '\0') - text);

    return ! isWithinXmlLimits (text, readable, stateFormat::limits)
           || ! juce::CharPointer_UTF8::isValidString (text, (int) readable);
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
        // Slots hold normalised values; anything else would put an out-of-range value into a
        // parameter the moment the slot is recalled.
        const auto value = token.getDoubleValue();

        if (! std::isfinite (value) || value < 0.0 || value > 1.0)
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
    tree.setProperty (stateFormat::presetName, extras.presetName, nullptr);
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
    if (data == nullptr || isUnsafeText (data, sizeInBytes))
        return {};

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateFormat::rootType))
        return {};

    LoadedState loaded;

    // The root keeps the framework's own type whatever letter case the block used.
    auto& root = loaded.tree;
    root = juce::ValueTree (stateFormat::rootType);
    root.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);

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

    // Values are clamped into their ranges here, and text that is no number reads as 0: the framework
    // would pass NaN on to the parameter, and the frequency ranges cannot snap numbers beyond an int.
    for (auto child : root)
    {
        if (! child.hasType (stateFormat::paramType) || ! child.hasProperty (stateFormat::valueAttribute))
            continue;

        if (const auto* parameter = findParameter (schema, child[stateFormat::idAttribute].toString()))
        {
            const auto value = readNumber (child[stateFormat::valueAttribute], 0.0);
            child.setProperty (stateFormat::valueAttribute,
                juce::jlimit ((double) parameter->minimum, (double) parameter->maximum, value), nullptr);
        }
    }

    loaded.meterMode = (int) juce::jlimit (0.0, (double) stateFormat::maxMeterMode,
        readNumber (root[stateFormat::meterMode], stateFormat::defaultMeterMode));
    loaded.editorScale = (float) juce::jlimit (stateFormat::minEditorScale, stateFormat::maxEditorScale,
        readNumber (root[stateFormat::editorScale], stateFormat::defaultEditorScale));
    loaded.presetName = root.getProperty (stateFormat::presetName, stateFormat::defaultPresetName)
                            .toString()
                            .substring (0, Preset::maxNameLength);
    loaded.abSlot =
        (int) juce::jlimit (0.0, (double) (PresetManager::numSlots - 1), readNumber (root[stateFormat::abSlot], 0.0));

    const auto ab = root.getChildWithName (stateFormat::abElement);

    for (int i = 0; i < PresetManager::numSlots && i < ab.getNumChildren(); ++i)
        loaded.slots[(std::size_t) i] =
            readSlot (ab.getChild (i)[stateFormat::slotValues].toString(), schema.managedDefaults);

    return loaded;
}
} // namespace qln
