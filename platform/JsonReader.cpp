#include "platform/JsonReader.h"

#include "platform/DocumentFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace qln
{
namespace
{
/** The parser's events turned into the framework's values, with the limits kept as they arrive. Every
    event returns false to stop the parser; it never throws. Containers are finished values only when
    they close, so a failed read leaves nothing half linked. A member whose key is not one of the names
    is dropped: its value is still read, checked and counted, but no value is built from it. */
class ValueBuilder
{
public:
    ValueBuilder (const JsonReadLimits& limitsToKeep, const JsonNames& namesToUse)
        : limits (limitsToKeep)
        , names (namesToUse)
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
        if (! isText (value))
            return false;

        if (dropping())
            return add ({});

        return add (juce::var (juce::String::fromUTF8 (value.data(), (int) value.size())));
    }

    bool binary (nlohmann::json::binary_t&) { return false; } // only the binary formats have these

    bool start_object (std::size_t) { return open (true); }
    bool start_array (std::size_t) { return open (false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key (std::string& value)
    {
        if (! isText (value) || value.empty())
            return false;

        auto& object = stack.back();

        // Every key of an object is remembered, kept or dropped, so a key twice is refused either way.
        if ((int) object.keys.size() >= limits.maxObjectKeys || ! object.keys.insert (value).second)
            return false;

        object.dropMember = false;

        if (object.dropped)
            return true;

        if (const auto* name = names.keys.find (value))
        {
            object.key = *name;
            return true;
        }

        object.dropMember = true;
        return names.unknownKeys == UnknownNames::drop;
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
        juce::var container;                  // void when dropped
        bool dropped = false;                 // within a dropped member: nothing inside is built
        juce::Identifier key;                 // of the member being read, in an object
        bool dropMember = false;              // the member being read is dropped
        std::unordered_set<std::string> keys; // every key so far, in an object
    };

    /** UTF-8 the parser has validated that the framework's text can hold: no zero character, which its
        strings would silently end at. */
    static bool isText (const std::string& utf8)
    {
        return utf8.find ('\0') == std::string::npos && utf8.size() <= (std::size_t) INT_MAX;
    }

    /** The next value belongs to a dropped member, or lies inside one. */
    bool dropping() const { return ! stack.empty() && (stack.back().dropped || stack.back().dropMember); }

    bool count() { return ++numValues <= limits.maxValues; }

    bool open (bool isObject)
    {
        if (! count() || (int) stack.size() >= limits.maxDepth)
            return false;

        Container opened;
        opened.dropped = dropping();

        if (! opened.dropped)
            opened.container = isObject ? juce::var (new juce::DynamicObject()) : juce::var (juce::Array<juce::var>());

        stack.push_back (std::move (opened));
        return true;
    }

    bool close()
    {
        if (stack.empty())
            return false;

        const auto dropped = stack.back().dropped;
        auto finished = std::move (stack.back().container);
        stack.pop_back();
        return dropped || place (std::move (finished));
    }

    bool add (juce::var value) { return count() && (dropping() || place (std::move (value))); }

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
    const JsonNames& names;
    std::vector<Container> stack;
    juce::var result;
    bool hasResult = false;
    int numValues = 0;
};
} // namespace

std::optional<juce::var> readJson (
    const void* text, std::size_t sizeInBytes, const JsonReadLimits& limits, const JsonNames& names)
{
    if (text == nullptr || sizeInBytes == 0 || sizeInBytes > limits.maxBytes)
        return std::nullopt;

    const auto* first = static_cast<const char*> (text);
    ValueBuilder builder (limits, names);

    // Strict: the whole text is one value with nothing but blanks after it; no comments.
    if (! nlohmann::json::sax_parse (
            first, first + sizeInBytes, &builder, nlohmann::json::input_format_t::json, true, false))
        return std::nullopt;

    return builder.takeResult();
}

std::optional<juce::var> readJson (const juce::String& text, const JsonReadLimits& limits, const JsonNames& names)
{
    return readJson (text.toRawUTF8(), text.getNumBytesAsUTF8(), limits, names);
}

std::optional<juce::var> readJsonFile (const juce::File& file, const JsonReadLimits& limits, const JsonNames& names)
{
    const auto bytes = readDocumentFile (file, limits.maxBytes);
    return bytes.has_value() ? readJson (bytes->getData(), bytes->getSize(), limits, names) : std::nullopt;
}
} // namespace qln
