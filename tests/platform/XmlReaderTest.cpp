#include "platform/XmlReader.h"

#include "support/StringPool.h"
#include "support/TestBytes.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

namespace qln
{
namespace
{
using testbytes::repeated;

const XmlReadLimits smallLimits { 4096, 4, 16, 3 };

/** The names of the documents below; other elements refuse a document, other attributes are dropped. */
const XmlNames& testNames()
{
    static const XmlNames names {
        .elements = { "QLN", "P", "Q", "R", "S", "A", "B", "C", "D", "E", "a" },
        .unknownElements = UnknownNames::refuse,
        .attributes = { "a", "b", "c", "id", "v", "value", "n", "stateVersion", "n\xc3\xa4me" },
        .unknownAttributes = UnknownNames::drop,
    };
    return names;
}

std::unique_ptr<juce::XmlElement> read (
    const std::string& text, const XmlReadLimits& limits = smallLimits, const XmlNames& names = testNames())
{
    return readXml (text.data(), text.size(), limits, names);
}

/** A tree as one line: tag(attributes)[children], text runs as "text". */
juce::String describe (const juce::XmlElement& element)
{
    if (element.isTextElement())
        return "text";

    juce::StringArray attributes, children;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        attributes.add (element.getAttributeName (i) + "=" + element.getAttributeValue (i));

    for (const auto* child : element.getChildIterator())
        children.add (describe (*child));

    return element.getTagName() + (attributes.isEmpty() ? "" : "(" + attributes.joinIntoString (",") + ")")
           + (children.isEmpty() ? "" : "[" + children.joinIntoString (",") + "]");
}

std::string manyAttributes (int count)
{
    std::string attributes;
    for (int i = 0; i < count; ++i)
        attributes += " a" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
    return attributes;
}
} // namespace

TEST (XmlReader, AcceptsWhatTheFrameworksWriterProducesAndRefusesWhatItNeverDoes)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool accepted;
    };

    const Case cases[] = {
        { "declaration, root with children",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QLN a=\"1\"><P id=\"x\" v='2'/></QLN>", true },
        { "CR LF line ends and wrapped attributes",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<QLN a=\"1\"\r\n     b=\"2\"/>\r\n", true },
        { "a UTF-8 byte-order mark", "\xef\xbb\xbf<QLN/>", true },
        { "self-closing root", "<QLN a=\"1\" b=\"2\"/>", true },
        { "'>' inside a quoted value", "<QLN a=\"x>y\"/>", true },
        { "comment and CDATA", "<QLN><!-- c --><P><![CDATA[<x>]]></P></QLN>", true },
        { "instructions and comments before and after the root", "<?pi x?><!-- c --><QLN/><!-- d --><?pi y?>\n", true },
        { "an instruction and text inside the root", "<QLN> x<?pi ?>y</QLN>", true }, // hung the framework's reader
        { "three attributes, the limit", "<QLN a=\"1\" b=\"2\" c=\"3\"/>", true },
        { "nested 4 deep, the limit", "<A><B><C><D/></C></B></A>", true },
        { "a name with non-ASCII letters", "<QLN n\xc3\xa4me=\"1\"/>", true },
        { "the predefined entities and character references",
            "<QLN a=\"&amp;&quot;&apos;&lt;&gt;&#10;&#x1F600;\">&amp;</QLN>", true },
        { "four attributes", "<QLN" + manyAttributes (4) + "/>", false },
        { "nested 5 deep", "<A><B><C><D><E/></D></C></B></A>", false },
        { "seventeen elements", "<A>" + repeated ("<B/>", 16) + "</A>", false },
        { "an attribute twice", "<QLN><P id=\"input\" value=\"3\" id=\"latency\"/></QLN>", false },
        { "an attribute twice, the same value", "<QLN a=\"1\" a=\"1\"/>", false },
        { "cut inside the root tag", "<QLN", false },
        { "cut inside an attribute", "<QLN stateVersion=", false },
        { "cut inside a value", "<QLN a=\"1", false },
        { "root never closed", "<QLN a=\"1\"><P id=\"x\"/>", false },
        { "a child never closed", "<QLN><P></QLN>", false },
        { "unquoted value", "<QLN a=1/>", false },
        { "a quote inside a name", "<QLN a=\"1\" b\"<?x?>=\"2\"/>", false },
        { "text glued to a value", "<QLN><S v=\"0.4 value=\"nan\"0<?xml?>0\"/></QLN>", false },
        { "'<' inside a value", "<QLN b='<'/>", false },
        { "an unknown entity in a value", "<QLN a=\"&quoc\" b=\"x;\"/>", false },
        { "an unknown entity in text", "<QLN>&nbsp;</QLN>", false },
        { "predefined entities are case-sensitive", "<QLN a=\"&QUOT;\"/>", false },
        { "a bare ampersand", "<QLN a=\"R&B\"/>", false },
        { "a character reference without digits", "<QLN a=\"&#x;\"/>", false },
        { "a character reference beyond Unicode", "<QLN a=\"&#1234567890123;\"/>", false },
        { "a character reference to a control character", "<QLN a=\"&#1;\"/>", false },
        { "a character reference running into the quote", "<QLN a=\"&#x\" b=\"1\"/>", false },
        { "value without a name", "<QLN =\"1\"/>", false },
        { "junk after the root", "<QLN/>junk <", false },
        { "a second root", "<QLN/><QLN/>", false },
        { "no element at all", "just text", false },
        { "empty", "", false },
        { "blanks only", " \r\n", false },
        { "text beyond the byte limit", "<QLN a=\"" + std::string (5000, 'x') + "\"/>", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (read (c.text) != nullptr, c.accepted) << c.what;

    EXPECT_EQ (readXml (nullptr, 10, smallLimits, testNames()), nullptr);
}

// The tree is the one the framework's own reader builds: attributes in order, children in order, text
// runs as text elements, blank runs dropped, references resolved.
TEST (XmlReader, BuildsTheFrameworksTree)
{
    const auto root = read (
        "<QLN b=\"2\" a=\"&lt;1&gt;\">\r\n  <P id=\"x\"/>\r\n  tail &amp; <![CDATA[<raw>]]>\r\n  <Q/><R/>\r\n</QLN>",
        { 4096, 4, 16, 3 });
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "QLN");
    ASSERT_EQ (root->getNumAttributes(), 2);
    EXPECT_EQ (root->getAttributeName (0), "b");
    EXPECT_EQ (root->getAttributeValue (1), "<1>");

    juce::StringArray children;
    for (const auto* child : root->getChildIterator())
        children.add (child->isTextElement() ? "text:" + child->getText().trim() : child->getTagName());

    EXPECT_EQ (children, juce::StringArray ({ "P", "text:tail & <raw>", "Q", "R" }));
    EXPECT_EQ (root->getChildByName ("P")->getStringAttribute ("id"), "x");

    // What the framework's writer produces comes back as the same text.
    const auto written = root->toString();
    const auto again = readXml (written.toRawUTF8(), written.getNumBytesAsUTF8(), { 4096, 4, 16, 3 }, testNames());
    ASSERT_NE (again, nullptr);
    EXPECT_TRUE (again->isEquivalentTo (root.get(), false));
}

// A document type declaration is refused as it starts, whatever it declares and whatever comes before it:
// the tricks that parted a pre-check from the framework's reader change nothing for a parser that reads
// comments and instructions by the standard.
TEST (XmlReader, RefusesEveryDocumentTypeDeclarationAndEntity)
{
    const test::TestRoot root;
    const auto secret = test::TestRoot::makeFile (root.folder.getChildFile ("secret.txt"), "SECRET words");
    const auto secretDtd =
        test::TestRoot::makeFile (root.folder.getChildFile ("secret.dtd"), "<!ENTITY leak \"SECRET\">");
    const auto secretUrl = "file://" + secret.getFullPathName().toStdString();
    const auto dtdUrl = "file://" + secretDtd.getFullPathName().toStdString();

    const std::string selfReferring = "<!DOCTYPE QLN [<!ENTITY a \"x&a;\">]><QLN n=\"&a;\"/>";

    struct Case
    {
        const char* what;
        std::string text;
    };

    const Case cases[] = {
        { "a self-referring entity", selfReferring },
        { "behind '<!-->'", "<!-->" + selfReferring },
        { "behind '<!-- -->' and '<!-->' -->'", "<!-- --><!-- <!--> -->" + selfReferring },
        { "behind '<?>'", "<?>" + selfReferring },
        { "behind an instruction holding '>'", "<?pi a > b?>" + selfReferring },
        { "behind the declaration", "<?xml version=\"1.0\"?>" + selfReferring },
        { "a document type without a subset", "<!DOCTYPE QLN><QLN/>" },
        { "an internal entity holding markup", "<!DOCTYPE QLN [<!ENTITY p \"<P id='mix'/>\">]><QLN>&p;</QLN>" },
        { "billion laughs", "<!DOCTYPE QLN [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
                            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><QLN n=\"&c;\"/>" },
        { "an external entity", "<!DOCTYPE QLN [<!ENTITY leak SYSTEM \"" + secretUrl + "\">]><QLN>&leak;</QLN>" },
        { "an external document type", "<!DOCTYPE QLN SYSTEM \"" + dtdUrl + "\"><QLN n=\"&leak;\"/>" },
        { "a public identifier", "<!DOCTYPE QLN PUBLIC \"-//x//y\" \"" + dtdUrl + "\"><QLN/>" },
        { "an external parameter entity",
            "<!DOCTYPE QLN [<!ENTITY % p SYSTEM \"" + dtdUrl + "\"> %p;]><QLN n=\"&leak;\"/>" },
        { "an internal parameter entity", "<!DOCTYPE QLN [<!ENTITY % p \"<!ENTITY q 'x'>\"> %p;]><QLN n=\"&q;\"/>" },
        { "an unparsed entity",
            "<!DOCTYPE QLN [<!NOTATION n SYSTEM \"x\"><!ENTITY u SYSTEM \"" + secretUrl + "\" NDATA n>]><QLN/>" },
        { "default attributes", "<!DOCTYPE QLN [<!ATTLIST QLN version CDATA \"9.9.9\">]><QLN/>" },
        { "a declaration inside the root", "<QLN><!DOCTYPE QLN></QLN>" },
        { "an entity declaration alone", "<!ENTITY a \"x\"><QLN/>" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (read (c.text, { 1 << 20, 8, 64, 8 }), nullptr) << c.what;
}

// Limits are kept while reading, so the documents that exhausted the framework's reader are refused
// after a bounded amount of work, without recursion.
TEST (XmlReader, HostileSizesAreRefusedQuickly)
{
    const XmlReadLimits limits { 32u << 20, 16, 256, 64 };

    struct Case
    {
        const char* what;
        std::string text;
    };

    const Case cases[] = {
        { "200,000 nested elements", "<QLN>" + repeated ("<a>", 200000) + repeated ("</a>", 200000) + "</QLN>" },
        { "200,000 unclosed elements", repeated ("<a>", 200000) },
        { "100,000 attributes on the root", "<QLN" + manyAttributes (100000) + "/>" },
        { "100,000 elements", "<QLN>" + repeated ("<P/>", 100000) + "</QLN>" },
        { "100,000 text runs", "<QLN>" + repeated ("x<P/>", 100000) + "</QLN>" },
        { "65 attributes", "<QLN" + manyAttributes (65) + "/>" },
        { "a document above the byte limit", "<QLN n=\"" + std::string (33u << 20, 'n') + "\"/>" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (read (c.text, limits), nullptr) << c.what;

    // At the limits the document is read whole.
    const auto atLimits = "<QLN" + manyAttributes (64) + ">" + repeated ("<a>", 15) + repeated ("</a>", 15)
                          + repeated ("<P/>", 240) + "</QLN>";
    EXPECT_NE (read (atLimits, limits), nullptr);
}

// Every start tag's attributes are counted on the bytes before the parser sees them, so the count must
// see through whatever can hide a quote, a "<" or a ">": values quoted the other way, comments, CDATA
// sections, instructions, the framework's wrapped attributes. Each document here holds tags of exactly the
// limit (3) and reads as it always did; the same document with one attribute more in one of its tags is
// refused.
TEST (XmlReader, CountsEachStartTagsAttributesWhateverSurroundsThem)
{
    const auto attributes = [] (int count)
    {
        const char* const pieces[] = { " a=\"it's\"", " b='say \"x\"'", " c=\"x>y/>\"", " id=\"'\"" };
        std::string text;
        for (int i = 0; i < count; ++i)
            text += pieces[i];
        return text;
    };
    const auto wrapped = [] (int count)
    {
        const char* const names[] = { "a", "b", "c", "v" };
        std::string text;
        for (int i = 0; i < count; ++i)
            text += std::string (i == 0 ? " " : "\r\n     ") + names[i] + "=\"&quot;&gt;&apos;\"";
        return text;
    };

    struct Case
    {
        const char* what;
        std::function<std::string (int)> text; // one tag with the given number of attributes
    };

    const Case cases[] = {
        { "quotes, '>' and '/>' inside values", [&] (int n) { return "<QLN" + attributes (n) + "/>"; } },
        { "the framework's wrapped attributes, escaped quotes",
            [&] (int n) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<QLN" + wrapped (n) + "/>"; } },
        { "a comment of quotes and tags before it", [&] (int n)
            { return "<QLN><!-- <P a='1' b='2' c='3' v='4'/> \" ' > --><P" + attributes (n) + "/></QLN>"; } },
        { "a CDATA section of quotes and tags before it", [&] (int n)
            { return "<QLN><P><![CDATA[<Q a='1' b='2' c='3' v='4'/> \" ']]></P><Q" + attributes (n) + "/></QLN>"; } },
        { "instructions of quotes around it", [&] (int n)
            { return "<?pi a='1' b='2' c='3' v='4'?><QLN><?pi \" > ?><R" + attributes (n) + "></R></QLN><?pi '?>"; } },
        { "after end tags with blanks", [&] (int n) { return "<QLN><P></P ><Q" + attributes (n) + " /></QLN >"; } },
        { "on the root of attributes in text", [&] (int n) { return "<QLN" + attributes (n) + ">a='1' \"b\"</QLN>"; } },
    };

    for (const auto& c : cases)
    {
        const auto clean = read (c.text (3));
        EXPECT_NE (clean, nullptr) << c.what << ": " << c.text (3);
        EXPECT_EQ (read (c.text (4)), nullptr) << c.what << ": " << c.text (4);
    }

    // The clean documents build the tree they always built.
    const auto root = read (cases[0].text (3));
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (describe (*root), "QLN(a=it's,b=say \"x\",c=x>y/>)");

    // A tag over the limit inside an element that is dropped unread is refused all the same, as before.
    const XmlNames dropping { .elements = { "QLN" }, .unknownElements = UnknownNames::drop, .attributes = {} };
    EXPECT_NE (read ("<QLN><X" + manyAttributes (3) + "/></QLN>", smallLimits, dropping), nullptr);
    EXPECT_EQ (read ("<QLN><X" + manyAttributes (4) + "/></QLN>", smallLimits, dropping), nullptr);
}

// UTF-8 whatever the document declares; any sequence that breaks it is refused where it stands.
TEST (XmlReader, RefusesInvalidUtf8Anywhere)
{
    struct Case
    {
        const char* what;
        std::string text;
    };

    const Case cases[] = {
        { "a lone continuation byte in a value", "<QLN a=\"\x80\"/>" },
        { "a lead byte without its continuation", "<QLN a=\"\xf0\"/>" },
        { "a lead byte at the very end of the text", "<QLN a=\"1\"/>\xe2" },
        { "an overlong encoding of '<'", "<QLN a=\"\xc0\xbc\"/>" },
        { "an encoded surrogate", "<QLN a=\"\xed\xa0\x80\"/>" },
        { "beyond U+10FFFF", "<QLN a=\"\xf4\x90\x80\x80\"/>" },
        { "0xFF in a name", "<QL\xffN/>" },
        { "0xFE in text", "<QLN>\xfe</QLN>" },
        { "Latin-1 declared, Latin-1 bytes", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><QLN a=\"V\xf6x\"/>" },
        { "a UTF-16 byte-order mark", "\xff\xfe<\0Q\0/\0>\0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (read (c.text), nullptr) << c.what;

    // Whatever the declaration says, UTF-8 text is read as UTF-8.
    const auto latin = read ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><QLN a=\"V\xc3\xb6x\"/>");
    ASSERT_NE (latin, nullptr);
    EXPECT_EQ (latin->getStringAttribute ("a"), juce::String (juce::CharPointer_UTF8 ("V\xc3\xb6x")));
}

// Only the bytes it is given are read, and the text ends at a zero byte (the framework's binary form
// ends it so): a text cut anywhere is refused, never finished from whatever lies behind it.
TEST (XmlReader, ReadsNoByteBeyondTheLengthOrAZero)
{
    const std::string text = "<QLN a=\"1\"><P/></QLN>";

    for (std::size_t length = 0; length < text.size(); ++length)
    {
        const std::string cut = text.substr (0, length); // its own allocation, so ASan sees an over-read
        EXPECT_EQ (read (cut), nullptr) << length;
    }

    EXPECT_NE (read (text), nullptr);
    EXPECT_NE (read (text + std::string (1, '\0') + "junk <"), nullptr);
    EXPECT_EQ (read (text.substr (0, 10) + std::string (1, '\0') + text.substr (10)), nullptr);
}

TEST (XmlReader, ReadsRegularFilesWithinTheByteLimitOnly)
{
    const test::TestRoot root;
    const auto file = test::TestRoot::makeFile (root.folder.getChildFile ("doc.xml"), "<QLN a=\"1\"/>");
    const auto large = test::TestRoot::makeFile (
        root.folder.getChildFile ("large.xml"), "<QLN a=\"" + juce::String::repeatedString ("x", 5000) + "\"/>");

    EXPECT_NE (readXmlFile (file, smallLimits, testNames()), nullptr);
    EXPECT_EQ (readXmlFile (large, smallLimits, testNames()), nullptr);
    EXPECT_EQ (readXmlFile (root.folder.getChildFile ("missing.xml"), smallLimits, testNames()), nullptr);
    EXPECT_EQ (readXmlFile (root.folder, smallLimits, testNames()), nullptr);
}

// A name outside the kind's names never reaches the tree: the document is refused, the attribute or the
// element (with all it holds) is dropped, or the element is kept under the stand-in name; a name the
// kind allows in any letter case takes the kind's spelling.
TEST (XmlReader, NamesOutsideTheKindsAreRefusedDroppedOrStoodIn)
{
    const auto namesWith = [] (UnknownNames elements, UnknownNames attributes)
    {
        return XmlNames {
            .elements = { "QLN", { "P", DocumentNames::anyCase } },
            .unknownElements = elements,
            .standIn = "S",
            .attributes = { "a", "id" },
            .unknownAttributes = attributes,
        };
    };

    const auto refuseAll = namesWith (UnknownNames::refuse, UnknownNames::refuse);
    const auto dropAll = namesWith (UnknownNames::drop, UnknownNames::drop);
    const auto standIn = namesWith (UnknownNames::standIn, UnknownNames::drop);
    auto rootStandIn = namesWith (UnknownNames::drop, UnknownNames::drop);
    rootStandIn.unknownRoot = UnknownNames::standIn;

    struct Case
    {
        const char* what;
        const XmlNames& names;
        std::string text;
        const char* tree; // nullptr: refused
    };

    const Case cases[] = {
        { "known names only", refuseAll, "<QLN a='1'><P id='x'/>t</QLN>", "QLN(a=1)[P(id=x),text]" },
        { "an unknown element, refused", refuseAll, "<QLN><X/></QLN>", nullptr },
        { "an unknown attribute, refused", refuseAll, "<QLN><P id='x' b='2'/></QLN>", nullptr },
        { "an exact name in another case, refused", refuseAll, "<qln/>", nullptr },
        { "a name of any case takes the kind's spelling", refuseAll, "<QLN><p id='x'/></QLN>", "QLN[P(id=x)]" },
        { "unknown attributes dropped", dropAll, "<QLN b='2' a='1' c='3'/>", "QLN(a=1)" },
        { "an unknown element dropped with all it holds", dropAll,
            "<QLN><X b='1'><P id='inner'/>text</X><P id='x'/></QLN>", "QLN[P(id=x)]" },
        { "an unknown root dropped: nothing is left", dropAll, "<X><P/></X>", nullptr },
        { "unknown elements kept under the stand-in", standIn, "<X b='1'><Y a='1'><P/></Y>t</X>", "S[S(a=1)[P],text]" },
        { "an unknown root kept under the stand-in, other unknown elements dropped", rootStandIn,
            "<X a='1'><Y a='1'><P/></Y><P id='x'/>t</X>", "S(a=1)[P(id=x),text]" },
        { "a known root of the same rule", rootStandIn, "<QLN><Y/><P/></QLN>", "QLN[P]" },
        { "what a dropped element holds still counts: 17 elements", dropAll,
            "<QLN><X>" + repeated ("<P/>", 15) + "</X></QLN>", nullptr },
        { "what a dropped element holds still counts: 5 deep", dropAll, "<QLN><X><Y><Z><P/></Z></Y></X></QLN>",
            nullptr },
        { "what a dropped element holds still counts: 4 attributes", dropAll,
            "<QLN><X" + manyAttributes (4) + "/></QLN>", nullptr },
        { "16 elements, 4 deep, dropped ones included", dropAll,
            "<QLN><X><Y><P/></Y>" + repeated ("<P/>", 12) + "</X></QLN>", "QLN" },
    };

    for (const auto& c : cases)
    {
        const auto root = read (c.text, smallLimits, c.names);

        if (c.tree == nullptr)
            EXPECT_EQ (root, nullptr) << c.what;
        else if (root == nullptr)
            ADD_FAILURE() << c.what << ": refused";
        else
            EXPECT_EQ (describe (*root), c.tree) << c.what;
    }
}

// However a document's names end up, none of them becomes a name in the framework's process-wide pool.
TEST (XmlReader, LeavesNoNameOfTheDocumentInTheFrameworksPool)
{
    const auto probe = stringpool::freshNames (2);
    EXPECT_FALSE (stringpool::isPooled (probe[0])) << "a fresh name is not in the pool";
    const juce::Identifier made (probe[1]);
    EXPECT_TRUE (stringpool::isPooled (probe[1])) << "a name made an identifier is";

    const std::array rules { UnknownNames::refuse, UnknownNames::drop, UnknownNames::standIn };

    for (const auto rule : rules)
    {
        const XmlNames kind {
            .elements = { "QLN" },
            .unknownElements = rule,
            .standIn = "S",
            .attributes = { "a" },
            .unknownAttributes = rule == UnknownNames::refuse ? UnknownNames::refuse : UnknownNames::drop,
        };

        // Unknown names everywhere: on the root, on elements, as elements, in a
        // dropped element, under an unknown root.
        const auto fresh = stringpool::freshNames (12);
        const auto element = [&fresh] (std::size_t i, const std::string& inside)
        { return "<" + fresh[i] + " " + fresh[i + 1] + "='1'>" + inside + "</" + fresh[i] + ">"; };

        const std::string knownRoot =
            "<QLN a='1' " + fresh[11] + "='2' " + fresh[10] + "='3'>" + element (8, element (6, "t")) + "</QLN>";
        const std::string unknownRoot = element (4, element (2, "") + element (0, ""));

        stringpool::holdCollection();
        const auto fromKnownRoot = read (knownRoot, { 4096, 8, 64, 8 }, kind);
        const auto fromUnknownRoot = read (unknownRoot, { 4096, 8, 64, 8 }, kind);

        EXPECT_EQ (fromKnownRoot != nullptr, rule != UnknownNames::refuse);
        EXPECT_EQ (fromUnknownRoot != nullptr, rule == UnknownNames::standIn);
        EXPECT_EQ (stringpool::pooledOf (fresh), std::vector<std::string>()) << (int) rule;
    }
}
} // namespace qln
