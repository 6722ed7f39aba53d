#pragma once

#include "processor/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>
#include <vector>

namespace qln
{
/** The plug-in state: the block a host keeps in its project and the standalone program in its settings
    file. It is the framework's binary XML ("VC2!", length, UTF-8 XML, zero byte) of the parameter
    state's tree, root "QLN", one "PARAM" per parameter with its plain value, the attributes
    "stateVersion", "pluginVersion", "meterMode", "editorScale", "presetName", "abSlot", and an "AB"
    element with the two slots. States written by this version must load in every later one.

    Pure functions: no processor, no lock, no shared data; the processor calls them with what it read
    under the parameter state's and the preset manager's locks. Any thread. */

/** What a state holds besides the parameter tree. */
struct StateExtras
{
    int meterMode = 1;
    float editorScale = 1.0f;
    juce::String presetName { "Default" };
    int abSlot = 0;
    std::array<ValueList, PresetManager::numSlots> slots;
};

/** What reading needs to know of the parameters: each identifier with its range and default (plain
    values), in layout order, and the normalised defaults of the managed parameters. */
struct StateSchema
{
    struct Parameter
    {
        juce::String identifier;
        float minimum = 0.0f, maximum = 1.0f;
        float defaultValue = 0.0f;
    };

    std::vector<Parameter> parameters;
    ValueList managedDefaults;

    /** The schema of `processor`'s ranged parameters, with the managed ones of `presetManager`. */
    static StateSchema of (const juce::AudioProcessor& processor, const PresetManager& presetManager);
};

/** A block that was read: the tree for the parameter state's replaceState, and the rest to restore. A
    slot without a value keeps what it held. */
struct LoadedState
{
    juce::ValueTree tree;
    int meterMode = 1;
    float editorScale = 1.0f;
    juce::String presetName;
    int abSlot = 0;
    std::array<std::optional<ValueList>, PresetManager::numSlots> slots;
};

/** Writes `parameterTree` (a copy of the parameter state's tree, current values in its "PARAM"s) with
    `extras` into `destination`. A tree that cannot become XML writes nothing. */
void writePluginState (juce::ValueTree parameterTree, const StateExtras& extras, juce::MemoryBlock& destination);

/** Reads a block through the reader of outside XML (platform/XmlReader.h). Nothing for data that cannot
    be read (short, wrong magic, bad length, not UTF-8, not well-formed XML, another root) or that no
    version ever wrote (above 8 MiB of text, nested deeper than 16, more than 256 elements, more than 64
    attributes on an element or one named twice, any document type or entity declaration, a root that is
    not closed, as a truncated block has): such a block changes nothing. Otherwise the tree holds one
    "PARAM" per known parameter (the first of that identifier; unknown elements and attributes are
    dropped, so what loads saves back within these limits), parameters the state lacks get their
    defaults. Numbers are read as the framework reads them from text, the number a text starts with
    (text after it, such as a unit, is ignored; "meterMode" and "abSlot" take the whole number it starts
    with), but never as NaN and never overflowing: text that starts with no number reads as 0. Values are
    clamped into their ranges, "meterMode" to 0..2, "editorScale" to 0.75..2, "abSlot" to 0..1, and a slot
    with a value outside 0..1, or with none or more than there are managed parameters, reads as nothing;
    a shorter slot is padded with the managed defaults. */
std::optional<LoadedState> readPluginState (const void* data, int sizeInBytes, const StateSchema& schema);
} // namespace qln
