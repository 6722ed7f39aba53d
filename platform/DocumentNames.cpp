#include "platform/DocumentNames.h"

namespace qln
{
namespace
{
char asciiLower (char c) noexcept { return (c >= 'A' && c <= 'Z') ? (char) (c - 'A' + 'a') : c; }

bool equalIgnoringAsciiCase (std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;

    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower (a[i]) != asciiLower (b[i]))
            return false;

    return true;
}
} // namespace

DocumentNames::DocumentNames (std::initializer_list<Name> names)
{
    entries.reserve (names.size());

    for (const auto& name : names)
        entries.push_back ({ name.spelling, name.matching, juce::Identifier (name.spelling) });
}

const juce::Identifier* DocumentNames::find (std::string_view name) const noexcept
{
    // A kind has a dozen names at most: a plain scan beats any index.
    for (const auto& entry : entries)
        if (entry.matching == LetterCase::exact ? name == entry.spelling
                                                : equalIgnoringAsciiCase (name, entry.spelling))
            return &entry.identifier;

    return nullptr;
}
} // namespace qln
