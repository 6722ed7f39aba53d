#pragma once

#include "platform/DocumentNames.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace qln
{
/** Bounds on a JSON document from outside, checked while it is read. */
struct JsonReadLimits
{
    std::size_t maxBytes = 0; // the whole text
    int maxDepth = 0;         // arrays and objects open at once
    int maxValues = 0;        // values of any kind in the whole document, containers included
    int maxObjectKeys = 0;    // members of one object
};

/** The keys one kind of JSON document may hold, in any object of it, and what becomes of the others. The
    framework's objects name their members by pooled names (DocumentNames.h), so every key in the values
    read is one of these. */
struct JsonNames
{
    DocumentNames keys;
    UnknownNames unknownKeys = UnknownNames::refuse; // refuse or drop
};

/** The one reader of JSON that comes from outside the running program: the update state file and both
    documents of the update manifest. The framework's own reader is kept for text this program wrote in
    the same run.

    Built on nlohmann-json's event (SAX) interface: its parser keeps the nesting on a heap stack of its
    own instead of recursing, validates UTF-8 and surrogate pairs in strings, checks numbers as its lexer
    reads them and refuses a number beyond the range of a double. This side keeps the limits while the
    events arrive and builds the framework's values: objects as DynamicObjects, arrays, texts (surrogate
    pairs joined into one character), booleans, null as a void var, integers as int or 64-bit integers
    where they fit and every other number as a finite double; read numbers through NumberReading.h.

    Strict JSON only (no comments, no single quotes, nothing after the value but blanks). Also refused:
    a key that appears twice in an object, an empty key, a text holding a zero character, and anything
    beyond `limits`. A key that is not one of `names` never becomes a member name: the document is
    refused, or the member is dropped with its value, as `names` says. A dropped value is read, checked
    and counted as any other, but nothing is built from it.

    Returns the document's value, or nothing for anything not accepted; never throws. Pure; any thread. */
std::optional<juce::var> readJson (
    const void* text, std::size_t sizeInBytes, const JsonReadLimits& limits, const JsonNames& names);

/** The same for a text this side already holds. */
std::optional<juce::var> readJson (const juce::String& text, const JsonReadLimits& limits, const JsonNames& names);

/** The document in `file`, read through readDocumentFile (DocumentFile.h): nothing when it is not a
    regular file, cannot be read or is larger than `limits.maxBytes`. Blocking file I/O; any thread. */
std::optional<juce::var> readJsonFile (const juce::File& file, const JsonReadLimits& limits, const JsonNames& names);
} // namespace qln
