#include "processor/XmlLimits.h"

#include <array>
#include <string_view>

namespace qln
{
namespace
{
constexpr int maxAttributesTracked = 256; // above any limit a caller sets; more fail the count first

bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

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

        while ((position = text.find ('<', position)) != std::string_view::npos)
        {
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

    void skipSpaces() noexcept
    {
        while (position < text.size() && isSpace (text[position]))
            ++position;
    }

    /** A name up to white space, "=", "/" or ">". */
    std::string_view readName() noexcept
    {
        const auto start = position;

        while (position < text.size() && ! isSpace (text[position]) && text[position] != '='
               && text[position] != '/' && text[position] != '>')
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

            const auto closing = text.find (text[position], position + 1);

            if (closing == std::string_view::npos)
                return false;

            position = closing + 1;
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
