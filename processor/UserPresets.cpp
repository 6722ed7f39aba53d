#include "processor/UserPresets.h"

#include "platform/NumberReading.h"
#include "platform/XmlReader.h"
#include "processor/FactoryPresets.h"

#include <qln/ProductVersion.h>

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

/** The names a preset is read with. Tags count in any letter case, as the framework's tag check has them;
    other elements and attributes are ignored by the reader of presets, so they are dropped unread. */
const XmlNames& names()
{
    static const XmlNames known {
        .elements = { { format::rootTag, DocumentNames::anyCase }, { format::paramTag, DocumentNames::anyCase } },
        .unknownElements = UnknownNames::drop,
        .attributes = { format::nameAttribute, format::versionAttribute, format::idAttribute, format::valueAttribute },
        .unknownAttributes = UnknownNames::drop,
    };
    return known;
}

/** A plain value, read as the framework reads a number from text: the number the text starts with, so a
    unit after it is ignored ("-12 LUFS" reads -12). 0 when missing, when the text starts with no number, or
    beyond what a float holds. */
float plainValueOf (const juce::XmlElement& param)
{
    const auto value = readLeadingNumber (param.getStringAttribute (format::valueAttribute)).value_or (0.0);
    return std::isfinite ((float) value) ? (float) value : 0.0f;
}

bool isPresetFileName (const juce::File& file)
{
    // The extension in any letter case, on every platform: where file names ignore case (the product's
    // main platform) a preset saved as "X.QLNPRESET" is listed too.
    return file.getFileName().endsWithIgnoreCase (format::fileExtension);
}

bool isFactoryName (const juce::String& name)
{
    for (const auto& preset : factoryPresets())
        if (name.equalsIgnoreCase (preset.name))
            return true;

    return false;
}

/** The preset file's tree: the name as given, the version, and every parameter's plain value in order.
    The value goes through the parameter's range, so it is snapped to a legal value, and is stored
    widened to double, at the full precision of the float. */
std::unique_ptr<juce::XmlElement> presetXml (
    const juce::String& name, const std::vector<juce::RangedAudioParameter*>& parameters)
{
    auto root = std::make_unique<juce::XmlElement> (format::rootTag);
    root->setAttribute (format::nameAttribute, withoutCharactersXmlCannotCarry (name)); // else the file would not load
    root->setAttribute (format::versionAttribute, productVersion);

    for (const auto* parameter : parameters)
    {
        auto* param = root->createNewChildElement (format::paramTag);
        param->setAttribute (format::idAttribute, parameter->getParameterID());
        param->setAttribute (format::valueAttribute, (double) parameter->convertFrom0to1 (parameter->getValue()));
    }

    return root;
}

/** A file name may take this many bytes (UTF-8 here, UTF-16 units on the product's main platform, which
    never need more). */
constexpr int maxFileNameBytes = 255;

/** The preset's file in `folder`: the name made a legal file name (the framework drops the characters
    that could leave the folder or name another file, "/", "\", ":" and more, and cuts it to 128
    characters), then cut further until it takes no more than a file name's bytes with the extension:
    128 characters of four bytes each would be twice that. None when nothing of the name is left. */
std::optional<juce::File> presetFileFor (const juce::File& folder, const juce::String& name)
{
    auto fileName = juce::File::createLegalFileName (name);
    const auto extension = juce::String (format::fileExtension);

    while ((int) (fileName + extension).getNumBytesAsUTF8() > maxFileNameBytes)
        fileName = fileName.dropLastCharacters (1);

    if (fileName.isEmpty())
        return std::nullopt;

    return folder.getChildFile (fileName + extension);
}

/** Writes `xml` through a temporary file next to `file` that then replaces it, so a failed write never
    leaves half a preset and an existing file is replaced whole. As the framework's own writer, except
    for the temporary file's name: that one appends a suffix to the target's, which passes the file name
    limit for a long name. This one stays short, and is no preset to the reader. */
bool writeReplacing (const juce::XmlElement& xml, const juce::File& file)
{
    const juce::TemporaryFile temporary (
        file, file.getParentDirectory().getNonexistentChildFile (".qlnsave", ".tmp", false));
    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return false;

        xml.writeTo (out, {});
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

std::optional<Preset> readUserPreset (const juce::File& file)
{
    const auto root = readXmlFile (file, limits, names());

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
    std::sort (files.begin(), files.end(),
        [] (const juce::File& a, const juce::File& b)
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

juce::String writeUserPreset (
    const juce::File& folder, const juce::String& name, const std::vector<juce::RangedAudioParameter*>& parameters)
{
    if (isFactoryName (name))
        return "\"" + name + "\" is a factory preset name - choose another one.";

    const auto cannotWrite = "Could not write to " + folder.getFullPathName();
    const auto file = presetFileFor (folder, name);

    if (! file.has_value() || ! folder.createDirectory().wasOk())
        return cannotWrite;

    if (! writeReplacing (*presetXml (name, parameters), *file))
        return cannotWrite;

    return {};
}
} // namespace qln
