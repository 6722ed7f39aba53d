#pragma once

#include "platform/DocumentNames.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>

namespace qln
{
/** Bounds on an XML document from outside, checked while it is read. */
struct XmlReadLimits
{
    std::size_t maxBytes = 0; // the whole text
    int maxDepth = 0;         // elements open at once, the root counting as 1
    int maxElements = 0;      // elements and text runs in the whole document
    int maxAttributesPerElement = 0;
};

/** The element and attribute names one kind of XML document may hold, and what becomes of the others.
    The framework's tree names elements and attributes by pooled names (DocumentNames.h), so every name in
    the tree is one of these. */
struct XmlNames
{
    DocumentNames elements;
    UnknownNames unknownElements = UnknownNames::refuse;
    juce::Identifier standIn {}; // the name an unknown element is kept under, with UnknownNames::standIn
    DocumentNames attributes;
    UnknownNames unknownAttributes = UnknownNames::refuse; // refuse or drop
    std::optional<UnknownNames> unknownRoot {};            // for the root element, when not unknownElements
};

/** The one reader of XML that comes from outside the running program: plug-in states, preset files, the
    setup's install record and registry store. The framework's own reader is kept for text this program
    wrote in the same run.

    Built on expat, which never recurses per nesting level and validates as it goes. A document type
    declaration of any kind is refused as soon as it starts, so no entity is ever declared, expanded or
    fetched: the only references are the five predefined entities and character references. Also refused:
    text that is not well-formed XML or not UTF-8 (whatever encoding it declares), a duplicate attribute,
    anything beyond `limits`, and anything after a zero byte, where the framework's writer ends its binary
    form. Processing instructions and comments are skipped; character data other than blanks becomes the
    framework's text elements, as its own reader makes them.

    An element or attribute name that is not one of `names` never becomes a name in the tree: the
    document is refused, or the element or attribute is dropped, or the element is kept under the stand-in
    name, as `names` says (for the root, as `names.unknownRoot` says when it is given). A dropped element
    takes its attributes, text and children with it; they still count against `limits`.

    Every start tag's attributes are counted in one pass over the bytes before expat reads them, so a tag
    beyond `limits.maxAttributesPerElement` is refused before expat gathers or keeps any of its names.

    Returns the root of the framework's tree, or nothing for anything not accepted; never throws. The
    tree's depth is at most `limits.maxDepth`, so freeing it stays within the stack. Pure; any thread. */
std::unique_ptr<juce::XmlElement> readXml (
    const void* text, std::size_t sizeInBytes, const XmlReadLimits& limits, const XmlNames& names);

/** The document in `file`, read through readDocumentFile (DocumentFile.h): nothing when it is not a
    regular file, cannot be read or is larger than `limits.maxBytes`. Blocking file I/O; any thread. */
std::unique_ptr<juce::XmlElement> readXmlFile (
    const juce::File& file, const XmlReadLimits& limits, const XmlNames& names);
/** `text` without the characters XML 1.0 cannot carry: control characters other than tab, line feed and
    carriage return, surrogates, U+FFFE and U+FFFF. The framework's writer writes them as character
    references ("&#1;") that no conforming reader accepts, this one included, so a writer of documents
    that must load again passes its free texts through this. Pure; any thread. */
juce::String withoutCharactersXmlCannotCarry (const juce::String& text);
} // namespace qln
