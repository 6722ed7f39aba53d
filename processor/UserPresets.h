#pragma once

#include "processor/Preset.h"

#include <optional>
#include <vector>

namespace qln
{
/** What a user preset file looks like to the reader: the editor writes these files. */
namespace userPresetFormat
{
inline constexpr const char* fileExtension = ".qlnpreset";
inline constexpr const char* rootTag = "QLNPreset";
inline constexpr const char* paramTag = "Param";
inline constexpr const char* nameAttribute = "name";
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
    when missing) and "value" as a plain value (0 when missing, not a number, or not finite). Category
    "User", not factory, `file` set. Message thread; reads the disk. */
std::optional<Preset> readUserPreset (const juce::File& file);

/** Every user preset file lying directly in `folder` (no sub-folders), ordered by file name without
    regard to letter case on every platform, each read with readUserPreset (unreadable ones skipped).
    Empty when the folder does not exist. Message thread; reads the disk, nothing is cached. */
std::vector<Preset> readUserPresets (const juce::File& folder);
} // namespace qln
