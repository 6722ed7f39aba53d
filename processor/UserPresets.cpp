#include "processor/UserPresets.h"

#include "platform/NumberReading.h"
#include "platform/XmlReader.h"

#include <algorithm>
#include <cmath>

namespace qln
{
namespace
{
namespace format = userPresetFormat;

const juce::String userCategory { "User" };

// Ten times the elements of a real preset, far more attributes than any element of one has, and nesting
// no preset has (it is 2 deep).
const XmlReadLimits limits { (std::size_t) format::maxFileBytes, 16, 256, 64 };

/** A plain value: 0 when missing, not a number, or beyond what a float holds. */
float plainValueOf (const juce::XmlElement& param)
{
    const auto value = readNumber (param.getStringAttribute (format::valueAttribute)).value_or (0.0);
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
    const auto root = readXmlFile (file, limits);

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
