#include "platform/XmlReader.h"

#include "platform/DocumentFile.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <string>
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

        // Expat has already refused a duplicate attribute, so each setAttribute adds one.
        for (auto** a = attributes; *a != nullptr; a += 2)
        {
            if (const auto* attribute = names.attributes.find (a[0]))
                element->setAttribute (*attribute, juce::String::fromUTF8 (a[1]));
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

        switch (names.unknownElements)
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

    if (length == 0 || length > limits.maxBytes || length > (std::size_t) INT_MAX || limits.maxDepth < 1)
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
