#include "platform/JsonReader.h"

#include "platform/DocumentFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace qln
{
namespace
{
/** The parser's events turned into the framework's values, with the limits kept as they arrive. Every
    event returns false to stop the parser; it never throws. Containers are finished values only when
    they close, so a failed read leaves nothing half linked. */
class ValueBuilder
{
public:
    explicit ValueBuilder (const JsonReadLimits& limitsToKeep)
        : limits (limitsToKeep)
    {
    }

    bool null() { return add (juce::var()); }
    bool boolean (bool value) { return add (juce::var (value)); }

    bool number_integer (std::int64_t value)
    {
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            return add (juce::var ((int) value));

        return add (juce::var ((juce::int64) value));
    }

    bool number_unsigned (std::uint64_t value)
    {
        if (value <= (std::uint64_t) std::numeric_limits<std::int64_t>::max())
            return number_integer ((std::int64_t) value);

        return add (juce::var ((double) value)); // beyond the 64-bit range: integerOf refuses it
    }

    bool number_float (double value, const std::string&) { return std::isfinite (value) && add (juce::var (value)); }

    bool string (std::string& value)
    {
        const auto text = textOf (value);
        return text.has_value() && add (juce::var (*text));
    }

    bool binary (nlohmann::json::binary_t&) { return false; } // only the binary formats have these

    bool start_object (std::size_t) { return open (juce::var (new juce::DynamicObject())); }
    bool start_array (std::size_t) { return open (juce::var (juce::Array<juce::var>())); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key (std::string& value)
    {
        const auto text = textOf (value);

        if (! text.has_value() || text->isEmpty())
            return false;

        auto& object = *stack.back().container.getDynamicObject();
        const juce::Identifier name (*text);

        if (object.getProperties().size() >= limits.maxObjectKeys || object.hasProperty (name))
            return false;

        stack.back().key = name;
        return true;
    }

    bool parse_error (std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    std::optional<juce::var> takeResult() const
    {
        if (! hasResult || ! stack.empty())
            return std::nullopt;

        return result;
    }

private:
    struct Container
    {
        juce::var container;
        juce::Identifier key; // of the member being read, in an object
    };

    /** UTF-8 the parser has validated, as the framework's text; nothing for a zero character, which the
        framework's strings would silently end at. */
    static std::optional<juce::String> textOf (const std::string& utf8)
    {
        if (utf8.find ('\0') != std::string::npos || utf8.size() > (std::size_t) INT_MAX)
            return std::nullopt;

        return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
    }

    bool count() { return ++numValues <= limits.maxValues; }

    bool open (juce::var container)
    {
        if (! count() || (int) stack.size() >= limits.maxDepth)
            return false;

        stack.push_back ({ std::move (container), {} });
        return true;
    }

    bool close()
    {
        if (stack.empty())
            return false;

        auto finished = std::move (stack.back().container);
        stack.pop_back();
        return place (std::move (finished));
    }

    bool add (juce::var value) { return count() && place (std::move (value)); }

    bool place (juce::var value)
    {
        if (stack.empty())
        {
            result = std::move (value);
            hasResult = true;
            return true;
        }

        auto& parent = stack.back();

        if (auto* array = parent.container.getArray())
            array->add (std::move (value));
        else
            parent.container.getDynamicObject()->setProperty (parent.key, std::move (value));

        return true;
    }

    const JsonReadLimits& limits;
    std::vector<Container> stack;
    juce::var result;
    bool hasResult = false;
    int numValues = 0;
};
} // namespace

std::optional<juce::var> readJson (const void* text, std::size_t sizeInBytes, const JsonReadLimits& limits)
{
    if (text == nullptr || sizeInBytes == 0 || sizeInBytes > limits.maxBytes)
        return std::nullopt;

    const auto* first = static_cast<const char*> (text);
    ValueBuilder builder (limits);

    // Strict: the whole text is one value with nothing but blanks after it; no comments.
    if (! nlohmann::json::sax_parse (
            first, first + sizeInBytes, &builder, nlohmann::json::input_format_t::json, true, false))
        return std::nullopt;

    return builder.takeResult();
}

std::optional<juce::var> readJson (const juce::String& text, const JsonReadLimits& limits)
{
    return readJson (text.toRawUTF8(), text.getNumBytesAsUTF8(), limits);
}

std::optional<juce::var> readJsonFile (const juce::File& file, const JsonReadLimits& limits)
{
    const auto bytes = readDocumentFile (file, limits.maxBytes);
    return bytes.has_value() ? readJson (bytes->getData(), bytes->getSize(), limits) : std::nullopt;
}
} // namespace qln
