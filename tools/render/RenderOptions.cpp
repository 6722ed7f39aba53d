#include "tools/render/RenderOptions.h"

#include "engine/EngineFields.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace qln::render
{
namespace
{
/** The whole text as a finite number, or nothing: "12abc", "", "nan" and "inf" are not numbers here. */
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

constexpr int maxCharacterType = 2;
} // namespace

juce::String setSettingsField (EngineSettings& settings, const juce::String& name, const juce::String& valueText)
{
    const auto value = parseNumber (valueText);
    if (! value.has_value())
        return "value of " + name + " is not a number: \"" + valueText + "\"";

    const auto* field = findEngineField (name.toStdString());

    if (field == nullptr)
        return "unknown field: " + name;

    if (field->flag != nullptr && *value != 0.0 && *value != 1.0)
        return name + " is a flag: 0 or 1, not " + valueText;

    if (field->index != nullptr && (*value != std::floor (*value) || *value < 0.0 || *value > maxCharacterType))
        return "characterType is 0 (Tube), 1 (Tape) or 2 (Iron), not " + valueText;

    field->setFromEngineValue (settings, *value);
    return {};
}

juce::String parseRenderArguments (const juce::StringArray& arguments, RenderOptions& options)
{
    juce::StringArray files;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (argument == "--set" || argument == "--block")
        {
            if (i + 1 >= arguments.size())
                return argument + " needs a value";

            const auto value = arguments[++i];

            if (argument == "--block")
            {
                const auto blockSize = parseNumber (value);
                if (! blockSize.has_value() || *blockSize != std::floor (*blockSize) || *blockSize < 1.0
                    || *blockSize > maxBlockSize)
                    return "--block takes a whole number of samples from 1 to " + juce::String (maxBlockSize) + ", not "
                           + value;
                options.blockSize = (int) *blockSize;
                continue;
            }

            if (! value.containsChar ('='))
                return "--set takes field=value, not " + value;

            if (auto error = setSettingsField (options.settings, value.upToFirstOccurrenceOf ("=", false, false).trim(),
                    value.fromFirstOccurrenceOf ("=", false, false));
                error.isNotEmpty())
                return error;
            continue;
        }

        if (argument.startsWith ("--"))
            return "unknown option: " + argument;

        files.add (argument);
    }

    if (files.size() != 2)
        return "usage: qln-render [--set field=value]... [--block N] IN.wav OUT.wav";

    options.input = juce::File::getCurrentWorkingDirectory().getChildFile (files[0]);
    options.output = juce::File::getCurrentWorkingDirectory().getChildFile (files[1]);
    return {};
}
} // namespace qln::render
