/*
 * Checks isWithinXmlLimits, which takes a byte pointer, a length and an XmlLimits, and returns
 * whether the text stays within them. The first test runs a table of small documents, each with
 * the verdict it must get. The second feeds every proper prefix of one accepted text, so any read
 * past the given length would show up.
 */
#include "processor/XmlLimits.h"

#include <gtest/gtest.h>

#include <string>

namespace qln
{
TEST (XmlLimits, AcceptsWhatTheWriterProducesAndRefusesWhatItNeverDoes)
{
    // The cases bear out the three limits: at most 4096 bytes, 16 tags, and 3 attributes on one
    // element. So "three attributes, the limit" passes and "four attributes" fails.
    const XmlLimits limits { 4096, 16, 3 };

    struct Case
    {
        const char* what;
        std::string text;
        bool accepted;
    };

    // Each verdict rests on the whole text alone. An accepted text may still carry unread bytes
    // after its root closes, as the junk case shows.
    const Case cases[] = {
        { "declaration, root with children", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QLN a=\"1\"><P id=\"x\" v='2'/></QLN>", true },
        { "self-closing root", "<QLN a=\"1\" b=\"2\"/>", true },
        { "'>' and '<' inside a quoted value", "<QLN a=\"x>y\" b='<'/>", true },
        { "comment and CDATA", "<QLN><!-- c --><P><![CDATA[<x>]]></P></QLN>", true },
        { "anything after the root is not read", "<QLN/>junk <", true },
        { "three attributes, the limit", "<QLN a=\"1\" b=\"2\" c=\"3\"/>", true },
        { "four attributes", "<QLN a=\"1\" b=\"2\" c=\"3\" d=\"4\"/>", false },
        { "an attribute twice", "<QLN><P id=\"input\" value=\"3\" id=\"latency\"/></QLN>", false },
        { "document type with a self-referring entity", "<!DOCTYPE QLN [<!ENTITY a \"x&a;\">]><QLN n=\"&a;\"/>", false },
        { "entity declaration alone", "<!ENTITY a \"x\"><QLN/>", false },
        { "cut inside the root tag", "<QLN", false },
        { "cut inside an attribute", "<QLN stateVersion=", false },
        { "cut inside a value", "<QLN a=\"1", false },
        { "root never closed", "<QLN a=\"1\"><P id=\"x\"/>", false },
        { "a child never closed", "<QLN><P></QLN>", false },
        { "an instruction inside the root", "<QLN> x<?pi ?>y</QLN>", false }, // hangs the framework's reader
        { "unquoted value", "<QLN a=1/>", false },
        { "a quote inside a name", "<QLN a=\"1\" b\"<?x?>=\"2\"/>", false },
        { "text glued to a value", "<QLN><S v=\"0.4 value=\"nan\"0<?xml?>0\"/></QLN>", false },
        { "a name with non-ASCII letters", "<QLN n\xc3\xa4me=\"1\"/>", true },
        { "the predefined entities and character references", "<QLN a=\"&amp;&QUOT;&apos;&lt;&gt;&#10;&#x1F600;\">&amp;</QLN>", true },
        { "an unknown entity in a value", "<QLN a=\"&quoc\" b=\"x;\"/>", false }, // read up to the next ";"
        { "an unknown entity in text", "<QLN>&nbsp;</QLN>", false },
        { "a bare ampersand", "<QLN a=\"R&B\"/>", false },
        { "a character reference without digits", "<QLN a=\"&#x;\"/>", false },
        { "a character reference too long", "<QLN a=\"&#1234567890123;\"/>", false },
        { "a character reference running into the quote", "<QLN a=\"&#x\" b=\"1\"/>", false },
        { "value without a name", "<QLN =\"1\"/>", false },
        { "no element at all", "just text", false },
        { "empty", "", false },
        { "seventeen tags", "<A>" + std::string (16, '<'), false },
        { "deep nesting past the tag count", std::string (20, '<') + "A", false },
        { "text beyond the byte limit", "<QLN a=\"" + std::string (5000, 'x') + "\"/>", false },
    };

    // The case's description is streamed into any failure message, so a broken case is named in
    // the output.
    for (const auto& c : cases)
        EXPECT_EQ (isWithinXmlLimits (c.text.data(), c.text.size(), limits), c.accepted) << c.what;

    // A null pointer with zero length is refused, just as the empty string is.
    EXPECT_FALSE (isWithinXmlLimits (nullptr, 0, limits));
}

// Only the bytes it is given are read: a text cut right before its closing ">" is refused, never finished
// from whatever lies behind it in memory.
TEST (XmlLimits, ReadsNoByteBeyondTheLength)
{
    const std::string text = "<QLN a=\"1\"/>";
    const XmlLimits limits { 100, 10, 4 };

    // The 12-byte text is cut to lengths 0 through 11; the longest cut lacks only the closing ">"
    // and must still be refused.
    for (std::size_t length = 0; length < text.size(); ++length)
    {
        const std::string cut = text.substr (0, length); // its own allocation, so ASan sees an over-read
        EXPECT_FALSE (isWithinXmlLimits (cut.data(), cut.size(), limits)) << length;
    }

    // The whole text passes limits of 100 bytes, 10 tags and 4 attributes, so every refusal above
    // comes from the cut alone.
    EXPECT_TRUE (isWithinXmlLimits (text.data(), text.size(), limits));
}
} // namespace qln
