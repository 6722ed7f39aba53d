#include "processor/XmlLimits.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace qln
{
namespace
{
constexpr int maxAttributesTracked = 256; // above any limit a caller sets; more fail the count first

bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/** What the framework's reader takes as part of a tag or attribute name: ASCII letters, digits and
    "_-:.", and any byte of a multi-byte character. */
bool isNameByte (char c) noexcept
{
    const auto u = (unsigned char) c;
    return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_'
           || c == '-' || c == ':' || c == '.';
}

/** One pass over the text, tag by tag. Never reads past `end`. */
class Scanner
{
public:
    Scanner (std::string_view textToScan, const XmlLimits& limitsToApply) noexcept
        : text (textToScan)
        , limits (limitsToApply)
    {
    }

    bool rootIsWellFormed() noexcept
    {
        int depth = 0;
        int tags = 0;

        while ((position = text.find_first_of ("<&", position)) != std::string_view::npos)
        {
            if (text[position] == '&')
            {
                if (! skipReference())
                    return false;

                continue;
            }

            if (++tags > limits.maxTags)
                return false;

            const auto rest = text.substr (position);

            if (rest.starts_with ("<?"))
            {
                // Only before the root: inside an element, followed by text, the framework's reader
                // skips it as white space, rolls back to it for the text, and loops for ever.
                if (depth > 0 || ! skipPast ("?>"))
                    return false;
            }
            else if (rest.starts_with ("<!--"))
            {
                if (! skipPast ("-->"))
                    return false;
            }
            else if (rest.starts_with ("<![CDATA["))
            {
                if (depth == 0 || ! skipPast ("]]>"))
                    return false;
            }
            else if (rest.starts_with ("<!"))
            {
                return false; // a document type or entity declaration: no state or preset has one
            }
            else if (rest.starts_with ("</"))
            {
                if (depth == 0 || ! skipPast (">"))
                    return false;

                if (--depth == 0)
                    return true; // the root is closed
            }
            else
            {
                bool selfClosing = false;

                if (! readStartTag (selfClosing))
                    return false;

                if (selfClosing && depth == 0)
                    return true; // a root without children
                if (! selfClosing)
                    ++depth;
            }
        }

        return false; // the text ended inside the root, or held none
    }

private:
    bool skipPast (std::string_view marker) noexcept
    {
        const auto found = text.find (marker, position + 1);

        if (found == std::string_view::npos)
            return false;

        position = found + marker.size();
        return true;
    }

    /** From "&" past a reference the framework's reader reads as this scan does: one of the five
        predefined entities or a numeric character reference. Any other name it would look up up to the
        next ";" anywhere in the text, and a malformed number makes it skip a byte, so the two readings
        would part ways. */
    bool skipReference() noexcept
    {
        const auto rest = text.substr (position + 1);

        for (const std::string_view name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (rest.size() >= name.size() && std::equal (name.begin(), name.end(), rest.begin(),
                    [] (char a, char b) { return a == (char) std::tolower ((unsigned char) b); }))
            {
                position += 1 + name.size();
                return true;
            }
        }

        const auto hex = rest.starts_with ("#x") || rest.starts_with ("#X");

        if (! hex && ! rest.starts_with ("#"))
            return false;

        const auto digitsStart = hex ? 2u : 1u;
        const auto maxDigits = hex ? 8u : 12u;
        auto end = digitsStart;

        while (end < rest.size() && end - digitsStart < maxDigits
               && (hex ? std::isxdigit ((unsigned char) rest[end]) : std::isdigit ((unsigned char) rest[end])))
            ++end;

        if (end == digitsStart || end >= rest.size() || rest[end] != ';')
            return false;

        position += 1 + end + 1;
        return true;
    }

    void skipSpaces() noexcept
    {
        while (position < text.size() && isSpace (text[position]))
            ++position;
    }

    /** A run of name bytes; empty when the text goes on with anything else. */
    std::string_view readName() noexcept
    {
        const auto start = position;

        while (position < text.size() && isNameByte (text[position]))
            ++position;

        return text.substr (start, position - start);
    }

    /** From "<" to the tag's ">": its name, then quoted attributes, counted and checked for repeats. */
    bool readStartTag (bool& selfClosing) noexcept
    {
        ++position; // "<"

        if (readName().empty())
            return false;

        std::array<std::string_view, maxAttributesTracked> names;
        int numAttributes = 0;

        for (;;)
        {
            skipSpaces();

            if (position >= text.size())
                return false;

            if (text[position] == '>')
            {
                ++position;
                selfClosing = false;
                return true;
            }

            if (text.substr (position).starts_with ("/>"))
            {
                position += 2;
                selfClosing = true;
                return true;
            }

            const auto name = readName();

            if (name.empty() || ++numAttributes > limits.maxAttributesPerElement
                || numAttributes > maxAttributesTracked)
                return false;

            for (int i = 0; i < numAttributes - 1; ++i)
                if (names[(std::size_t) i] == name)
                    return false; // ill-formed, and read and written back differently

            names[(std::size_t) (numAttributes - 1)] = name;

            skipSpaces();

            if (position >= text.size() || text[position] != '=')
                return false;

            ++position;
            skipSpaces();

            if (position >= text.size() || (text[position] != '"' && text[position] != '\''))
                return false;

            const auto quote = text[position++];

            while (position < text.size() && text[position] != quote)
            {
                if (text[position] == '&')
                {
                    if (! skipReference())
                        return false;
                }
                else
                {
                    ++position;
                }
            }

            if (position >= text.size())
                return false;

            ++position; // the closing quote

            // Anything glued to a value is where the framework's reader and this one would part ways.
            if (position < text.size() && ! isSpace (text[position]) && text[position] != '>' && text[position] != '/')
                return false;
        }
    }

    std::string_view text;
    const XmlLimits& limits;
    std::size_t position = 0;
};
} // namespace

bool isWithinXmlLimits (const char* text, std::size_t length, const XmlLimits& limits) noexcept
{
    if (text == nullptr || length > limits.maxBytes)
        return false;

    return Scanner ({ text, length }, limits).rootIsWellFormed();
}
} // namespace qln
