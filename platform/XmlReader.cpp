#include "platform/XmlReader.h"

#include "platform/DocumentFile.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qln
{
namespace
{
/** Expat's handlers: they build the framework's tree with an explicit stack of open elements and stop
    the parser at the first thing not accepted. Expat may still deliver a call or two after a stop, so
    every handler first checks `failed`. */
class TreeBuilder
{
public:
    TreeBuilder (XML_Parser parserToStop, const XmlReadLimits& limitsToKeep, const XmlNames& namesToUse)
        : parser (parserToStop)
        , limits (limitsToKeep)
        , names (namesToUse)
    {
    }

    TreeBuilder (const TreeBuilder&) = delete;
    TreeBuilder& operator= (const TreeBuilder&) = delete;

    static void XMLCALL startElement (void* user, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<TreeBuilder*> (user)->openElement (name, attributes);
    }

    static void XMLCALL endElement (void* user, const XML_Char*) { static_cast<TreeBuilder*> (user)->closeElement(); }

    static void XMLCALL characterData (void* user, const XML_Char* text, int length)
    {
        auto& builder = *static_cast<TreeBuilder*> (user);

        if (! builder.failed)
            builder.pendingText.append (text, (std::size_t) length);
    }

    /** Any document type declaration: its internal subset is where entities would be declared, and its
        external identifiers where they would be fetched from. */
    static void XMLCALL startDoctype (void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<TreeBuilder*> (user)->fail();
    }

    static void XMLCALL entityDeclaration (void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
        const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<TreeBuilder*> (user)->fail();
    }

    static void XMLCALL skippedEntity (void* user, const XML_Char*, int) { static_cast<TreeBuilder*> (user)->fail(); }

    static int XMLCALL externalEntity (XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
    {
        return XML_STATUS_ERROR; // nothing is ever fetched
    }

    /** The finished tree, or nothing when reading failed or the root never closed. */
    std::unique_ptr<juce::XmlElement> takeRoot()
    {
        if (failed || root == nullptr || ! open.empty())
            return nullptr;

        return std::move (root);
    }

    void fail()
    {
        if (! failed)
        {
            failed = true;
            XML_StopParser (parser, XML_FALSE);
        }
    }

private:
    /** An element being read; its children are collected here and linked in when it closes, since the
        framework's tree appends by walking its whole child list. */
    struct OpenElement
    {
        juce::XmlElement* element; // owned by `root` or by its parent's `children`
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    void openElement (const XML_Char* name, const XML_Char** attributes)
    {
        if (failed)
            return;

        flushText();

        if (failed || (int) open.size() + numDropped >= limits.maxDepth || ! countElement())
            return fail();

        int numAttributes = 0;

        for (auto** a = attributes; *a != nullptr; a += 2)
            if (++numAttributes > limits.maxAttributesPerElement)
                return fail();

        if (numDropped > 0) // inside a dropped element: counted, never built
        {
            ++numDropped;
            return;
        }

        const auto* tag = elementName (name);

        if (tag == nullptr)
            return;

        // Built from identifiers only: a tag or attribute name made from the document's text would go
        // into the framework's process-wide pool.
        auto element = std::make_unique<juce::XmlElement> (*tag);

        // Expat has already refused a duplicate attribute, so each setAttribute adds one. Values come as
        // valid UTF-8 (expat checks it), so with its length a value is copied whole, not character by
        // character.
        for (auto** a = attributes; *a != nullptr; a += 2)
        {
            if (const auto* attribute = names.attributes.find (a[0]))
                element->setAttribute (*attribute, juce::String::fromUTF8 (a[1], (int) std::strlen (a[1])));
            else if (names.unknownAttributes != UnknownNames::drop)
                return fail();
        }

        auto* raw = element.get();

        if (open.empty())
            root = std::move (element);
        else
            adopt (std::move (element));

        open.push_back ({ raw, {} });
    }

    /** The name an element is built under: its own, the stand-in, or none when the element is dropped or
        the document refused. */
    const juce::Identifier* elementName (const XML_Char* name)
    {
        if (const auto* known = names.elements.find (name))
            return known;

        switch (open.empty() ? names.unknownRoot.value_or (names.unknownElements) : names.unknownElements)
        {
            case UnknownNames::standIn: return &names.standIn;

            case UnknownNames::drop:
                if (open.empty())
                    fail(); // the root: no document is left
                else
                    numDropped = 1;

                return nullptr;

            case UnknownNames::refuse: break;
        }

        fail();
        return nullptr;
    }

    void closeElement()
    {
        if (failed || open.empty())
            return;

        flushText();

        if (failed)
            return;

        if (numDropped > 0)
        {
            --numDropped;
            return;
        }

        auto& closing = open.back();

        // Prepending in reverse keeps the document's order at one step per child.
        for (auto child = closing.children.rbegin(); child != closing.children.rend(); ++child)
            closing.element->prependChildElement (child->release());

        closing.children.clear();
        open.pop_back();
    }

    /** Character data since the last tag, as a text element unless it is all blanks. */
    void flushText()
    {
        if (pendingText.empty())
            return;

        const auto hasContent = std::any_of (pendingText.begin(), pendingText.end(),
            [] (char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; });

        if (hasContent && ! open.empty())
        {
            if (! countElement())
                return fail();

            if (numDropped == 0)
                adopt (std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (
                    juce::String::fromUTF8 (pendingText.data(), (int) pendingText.size()))));
        }

        pendingText.clear();
    }

    bool countElement() { return ++numElements <= limits.maxElements; }

    void adopt (std::unique_ptr<juce::XmlElement> child) { open.back().children.push_back (std::move (child)); }

private:
    XML_Parser parser;
    const XmlReadLimits& limits;
    const XmlNames& names;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<OpenElement> open;
    std::string pendingText;
    int numElements = 0;
    int numDropped = 0; // elements open inside (and including) a dropped one
    bool failed = false;
};

/** Where the first `marker` at or after `from` ends, or nullptr when there is none before `end`. */
const char* after (const char* from, const char* end, std::string_view marker) noexcept
{
    const auto* found = std::search (from, end, marker.begin(), marker.end());
    return found == end ? nullptr : found + marker.size();
}

bool startsWith (const char* from, const char* end, std::string_view text) noexcept
{
    return (std::size_t) (end - from) >= text.size() && std::equal (text.begin(), text.end(), from);
}

/** False when a start tag of `text` holds more than `maxAttributes` attributes, or when the text ends
    inside markup or holds a declaration other than a comment or a CDATA section (which the reader refuses
    anyway). Expat gathers all attributes of a start tag, and keeps every new name among them, before its
    handler could stop it at the limit: a single tag of half a million attributes costs it most of a
    second. This scan is linear and allocates nothing.

    It follows only what hides a tag's end or a "<": comments, CDATA sections and processing instructions
    are skipped whole, and within a tag a quoted value is skipped to its closing quote. In well-formed XML
    every quoted part of a start tag is one attribute's value, so the count is exact; text that is not
    well-formed may pass, and expat refuses it. */
bool startTagsWithinLimit (const char* text, std::size_t length, int maxAttributes) noexcept
{
    const auto* const end = text + length;

    for (const auto* p = text; p != end;)
    {
        p = static_cast<const char*> (std::memchr (p, '<', (std::size_t) (end - p)));

        if (p == nullptr)
            return true;

        if (++p == end)
            return false;

        if (startsWith (p, end, "!--"))
            p = after (p + 3, end, "-->");
        else if (startsWith (p, end, "![CDATA["))
            p = after (p + 8, end, "]]>");
        else if (*p == '!')
            return false;
        else if (*p == '?')
            p = after (p + 1, end, "?>");
        else if (*p == '/')
            p = after (p, end, ">");
        else
        {
            int numAttributes = 0;

            for (; p != end && *p != '>'; ++p)
            {
                if (*p == '"' || *p == '\'')
                {
                    if (++numAttributes > maxAttributes)
                        return false;

                    p = static_cast<const char*> (std::memchr (p + 1, *p, (std::size_t) (end - p - 1)));

                    if (p == nullptr)
                        return false;
                }
            }

            p = p == end ? nullptr : p + 1;
        }

        if (p == nullptr)
            return false;
    }

    return true;
}

/** Frees the parser on every way out. */
struct ParserDeleter
{
    void operator() (XML_ParserStruct* parser) const noexcept { XML_ParserFree (parser); }
};
} // namespace

std::unique_ptr<juce::XmlElement> readXml (
    const void* text, std::size_t sizeInBytes, const XmlReadLimits& limits, const XmlNames& names)
{
    if (text == nullptr)
        return nullptr;

    // The framework's binary form ends its text with a zero byte; what follows is not part of it.
    const auto* bytes = static_cast<const char*> (text);
    const auto length = (std::size_t) (std::find (bytes, bytes + sizeInBytes, '\0') - bytes);

    if (length == 0 || length > limits.maxBytes || length > (std::size_t) INT_MAX || limits.maxDepth < 1
        || ! startTagsWithinLimit (bytes, length, limits.maxAttributesPerElement))
        return nullptr;

    // UTF-8 whatever the document declares: the framework's reader ignores the declaration too.
    const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));

    if (parser == nullptr)
        return nullptr;

    TreeBuilder builder (parser.get(), limits, names);
    XML_SetUserData (parser.get(), &builder);
    XML_SetElementHandler (parser.get(), TreeBuilder::startElement, TreeBuilder::endElement);
    XML_SetCharacterDataHandler (parser.get(), TreeBuilder::characterData);
    XML_SetStartDoctypeDeclHandler (parser.get(), TreeBuilder::startDoctype);
    XML_SetEntityDeclHandler (parser.get(), TreeBuilder::entityDeclaration);
    XML_SetSkippedEntityHandler (parser.get(), TreeBuilder::skippedEntity);
    XML_SetExternalEntityRefHandler (parser.get(), TreeBuilder::externalEntity);
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    if (XML_Parse (parser.get(), bytes, (int) length, XML_TRUE) != XML_STATUS_OK)
        return nullptr;

    return builder.takeRoot();
}

std::unique_ptr<juce::XmlElement> readXmlFile (
    const juce::File& file, const XmlReadLimits& limits, const XmlNames& names)
{
    const auto bytes = readDocumentFile (file, limits.maxBytes);
    return bytes.has_value() ? readXml (bytes->getData(), bytes->getSize(), limits, names) : nullptr;
}

juce::String withoutCharactersXmlCannotCarry (const juce::String& text)
{
    const auto canCarry = [] (juce::juce_wchar c)
    {
        return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c < 0xd800) || (c >= 0xe000 && c < 0xfffe)
               || (c >= 0x10000 && c <= 0x10ffff);
    };

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (! canCarry (*p))
        {
            juce::String carried;
            carried.preallocateBytes (text.getNumBytesAsUTF8());

            for (auto q = text.getCharPointer(); ! q.isEmpty(); ++q)
                if (canCarry (*q))
                    carried += *q;

            return carried;
        }
    }

    return text;
}
} // namespace qln
