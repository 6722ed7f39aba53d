#include "processor/UserPresets.h"

#include "processor/XmlLimits.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>

namespace qln
{
namespace
{
namespace format = userPresetFormat;

const juce::String userCategory { "User" };

// Ten times the tags of a real preset (as nesting, still far below what exhausts a thread's stack) and
// far more attributes than any element of one has.
const XmlLimits limits { (std::size_t) format::maxFileBytes, 256, 64 };

/** Follows symbolic links, so a link to a preset file counts and a link to a device does not. */
bool isRegularFile (const juce::File& file)
{
    std::error_code error;
    const auto status = std::filesystem::status (file.getFullPathName().toStdString(), error);
    return ! error && std::filesystem::is_regular_file (status);
}

/** The file's text, or nothing when it cannot be read or is above the size cap. Reads at most one byte
    more than the cap, so a file that grows after the size check cannot make the read unbounded. */
std::optional<juce::String> readCappedText (const juce::File& file)
{
    if (! isRegularFile (file) || file.getSize() > format::maxFileBytes)
        return std::nullopt;

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return std::nullopt;

    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes, (ssize_t) format::maxFileBytes + 1);

    if ((juce::int64) bytes.getSize() > format::maxFileBytes)
        return std::nullopt;

    const auto size = bytes.getSize();

    // With a byte-order mark the framework reads the text up to a terminator, not up to the size it is
    // given; a zero after the bytes keeps that read inside the block.
    bytes.append ("", 1);
    return juce::String::createStringFromData (bytes.getData(), (int) size);
}

/** True when the framework's parser can be given the text: see XmlLimits.h for what it does with text
    that breaks these limits, such as a file of nothing but opening tags, or entities declared to expand
    into themselves, which would crash the host before any check of ours could run. */
bool withinParserLimits (const juce::String& text)
{
    return isWithinXmlLimits (text.toRawUTF8(), text.getNumBytesAsUTF8(), limits);
}

float plainValueOf (const juce::XmlElement& param)
{
    const auto value = param.getStringAttribute (format::valueAttribute).getDoubleValue();
    return std::isfinite ((float) value) ? (float) value : 0.0f;
}

bool isPresetFileName (const juce::File& file)
{
    // The extension in any letter case, on every platform: where file names ignore case (the product's
    // main platform) a preset saved as "X.QLNPRESET" is listed too.
    return file.getFileName().endsWithIgnoreCase (format::fileExtension);
}
} // namespace

std::optional<Preset> readUserPreset (const juce::File& file)
{
    const auto text = readCappedText (file);

    if (! text.has_value() || ! withinParserLimits (*text))
        return std::nullopt;

    // From memory, never from the file: with a file as its source the parser would follow a document
    // type declaration to any other path.
    const auto root = juce::XmlDocument::parse (*text);

    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (format::rootTag))
        return std::nullopt;

    Preset preset;
    preset.name = (root->hasAttribute (format::nameAttribute) ? root->getStringAttribute (format::nameAttribute)
                                                              : file.getFileNameWithoutExtension())
                      .substring (0, Preset::maxNameLength);
    preset.category = userCategory;
    preset.factory = false;
    preset.file = file;

    for (const auto* child : root->getChildIterator())
        if (child->getTagName().equalsIgnoreCase (format::paramTag))
            preset.values.emplace_back (child->getStringAttribute (format::idAttribute), plainValueOf (*child));

    return preset;
}

std::vector<Preset> readUserPresets (const juce::File& folder)
{
    if (! folder.isDirectory())
        return {};

    auto files = folder.findChildFiles (juce::File::findFiles, false, "*");
    files.removeIf ([] (const juce::File& file) { return ! isPresetFileName (file); });

    // Without regard to letter case on every platform; names that differ only in case (possible where
    // the file system tells them apart) keep a fixed order.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        const auto byName = a.getFileName().compareIgnoreCase (b.getFileName());
        return byName != 0 ? byName < 0 : a.getFileName().compare (b.getFileName()) < 0;
    });

    std::vector<Preset> presets;

    for (const auto& file : files)
        if (auto preset = readUserPreset (file))
            presets.push_back (std::move (*preset));

    return presets;
}
} // namespace qln
