#pragma once

#include "processor/Preset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

namespace qln
{
/** What a user preset file looks like: written by writeUserPreset, read by readUserPreset. */
namespace userPresetFormat
{
inline constexpr const char* fileExtension = ".qlnpreset";
inline constexpr const char* rootTag = "QLNPreset";
inline constexpr const char* paramTag = "Param";
inline constexpr const char* nameAttribute = "name";
inline constexpr const char* versionAttribute = "version";
inline constexpr const char* idAttribute = "id";
inline constexpr const char* valueAttribute = "value";

/** Files above this size are not presets: a real one holds about twenty short lines. */
inline constexpr juce::int64 maxFileBytes = 1 << 20;
} // namespace userPresetFormat

/** Reads one user preset file through the reader of outside XML (platform/XmlReader.h). Nothing (never
    an error) when the file is not a regular file (a pipe or a device named like a preset), is larger
    than userPresetFormat::maxFileBytes, cannot be read, is not well-formed UTF-8 XML, has any document
    type declaration, more elements or attributes or deeper nesting than any preset, an attribute named
    twice, or another root than "QLNPreset" (any letter case). Nothing in the file can make the reader
    open another path.

    The name is the root's "name" attribute when present (even when empty), else the file name without
    its extension. Each "Param" child (any letter case), in document order, gives one pair: "id" (empty
    when missing) and "value" as a plain value: the number the text starts with, as the framework reads
    it ("-12 LUFS" is -12), 0 when missing, when it starts with no number, or not finite. Category
    "User", not factory, `file` set. Message thread; reads the disk. */
std::optional<Preset> readUserPreset (const juce::File& file);

/** Every user preset file lying directly in `folder` (no sub-folders), ordered by file name without
    regard to letter case on every platform, each read with readUserPreset (unreadable ones skipped).
    Empty when the folder does not exist. Message thread; reads the disk, nothing is cached. */
std::vector<Preset> readUserPresets (const juce::File& folder);

/** Saves the current values of `parameters` (the preset manager's managed parameters, in their order)
    as the user preset `name` (trimmed, not empty) in `folder`, which is created when missing. Empty on
    success, else the message for the user: a factory preset's name in any letter case is refused, and
    a name that leaves no file name, a folder that cannot be made or a failed write give "Could not
    write to " and the folder.

    The file: the name made a legal file name and cut to what a file name may take, plus ".qlnpreset";
    an existing file of that name is replaced whole. Inside, written by the framework's XML writer in
    its default format: the root "QLNPreset" with "name" (the name as given) and "version"
    (productVersion), then one "Param" per parameter with "id" and "value", the plain value (the
    normalised value through the parameter's range, so snapped to a legal value) widened to double.
    Message thread; writes the disk. */
juce::String writeUserPreset (
    const juce::File& folder, const juce::String& name, const std::vector<juce::RangedAudioParameter*>& parameters);
} // namespace qln
