#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qln
{
/** What a reader of outside documents does with a name that is not one of the document kind's names. */
enum class UnknownNames
{
    refuse, // the whole document is refused
    drop,   // the attribute, element or member is left out, with everything inside it
    standIn // elements only: the element is kept under the kind's stand-in name
};

/** The names one kind of outside document may hold (element and attribute names of XML, keys of JSON),
    made into the framework's identifiers once, by the kind's reader.

    The framework keeps every identifier, every element name of its XML tree and every property name of
    its JSON objects in one process-wide pool: a sorted array that each new name is inserted into and
    that keeps a name until nothing refers to it and a collection comes round. Names taken from a document
    would let the document grow the host's memory and make each read quadratic (decreasing new names
    insert at the front every time). So the readers never make a name out of a document's text: they
    look it up here, without allocating and without asking the pool, and use the identifier made here.

    A name matches its spelling exactly, or, where it is marked `anyCase`, in any letter case of ASCII
    (as the framework's tag comparison reads the document's own tag names); the reader then uses the
    spelling given here. Immutable once made; any thread. */
class DocumentNames
{
public:
    enum class LetterCase
    {
        exact,
        any
    };

    struct Name
    {
        Name (const char* spellingToUse, LetterCase letterCase = LetterCase::exact)
            : spelling (spellingToUse)
            , matching (letterCase)
        {
        }

        const char* spelling;
        LetterCase matching;
    };

    static constexpr LetterCase anyCase = LetterCase::any;

    DocumentNames (std::initializer_list<Name> names);

    /** The identifier `name` (UTF-8) stands for, or nullptr when it is none of these names. */
    const juce::Identifier* find (std::string_view name) const noexcept;

private:
    struct Entry
    {
        std::string spelling;
        LetterCase matching;
        juce::Identifier identifier;
    };

    std::vector<Entry> entries;
};
} // namespace qln
