/*
 * Tests a strict JSON reader that turns a byte range or a file into the framework's var values.
 * Each read is held to limits on bytes, nesting depth, value count and members per object, and to
 * a list of known keys; other keys are refused or dropped. Every test goes through the local read
 * helper, which uses the small limits and key list below unless a test gives others. The cases
 * cover the values built, the texts refused, reads cut at every length, files, unknown keys, and
 * what a read leaves in the framework's shared name pool.
 */
#include "platform/JsonReader.h"

#include "platform/NumberReading.h"

#include "support/StringPool.h"
#include "support/TestBytes.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace qln
{
namespace
{
using testbytes::repeated;

// The cases read these as 4,096 bytes, four levels, 32 values and eight members per object.
// Containers count as values: an array holding 31 ones is 32 values.
const JsonReadLimits smallLimits { 4096, 4, 32, 8 };

/** The keys of the documents below; others are dropped. */
const JsonNames& testNames()
{
    // The letters a to i are all known, so the nine-key case is refused by the member limit alone
    // and its eight-key twin is accepted whole.
    static const JsonNames names {
        .keys = { "text", "int", "big", "huge", "unsigned", "real", "flags", "empty", "nested", "list", "format", "x",
            "a", "b", "c", "d", "e", "f", "g", "h", "i" },
        .unknownKeys = UnknownNames::drop,
    };
    return names;
}

// Passes data and size, so the reader sees exactly the string's bytes; a cut copy ends where
// substr ended it.
std::optional<juce::var> read (
    const std::string& text, const JsonReadLimits& limits = smallLimits, const JsonNames& names = testNames())
{
    return readJson (text.data(), text.size(), limits, names);
}

/** Joined by appending: GCC 12 warns wrongly about "text" + std::string (PR 105651). */
std::string joined (std::initializer_list<std::string> parts)
{
    std::string text;
    for (const auto& part : parts)
        text += part;
    return text;
}
} // namespace

TEST (JsonReader, BuildsTheFrameworksValues)
{
    // Nine top-level members are one over smallLimits' eight, so this read allows 16. The deepest
    // value, nested.list[0][0], sits four levels down, at the depth limit.
    const auto value = read (R"( { "text": "a\"b\\c\/\n\u00e9\ud83c\udf9a", "int": -42, "big": 9223372036854775807,
                                   "huge": 18446744073709551617, "unsigned": 18446744073709551615, "real": 1.5e3,
                                   "flags": [ true, false, null ], "empty": {}, "nested": { "list": [ [ 1 ] ] } } )",
        { 4096, 4, 32, 16 });
    ASSERT_TRUE (value.has_value());
    ASSERT_NE (value->getDynamicObject(), nullptr);
    EXPECT_EQ (
        (*value)["text"].toString(), juce::String (juce::CharPointer_UTF8 ("a\"b\\c/\n\xc3\xa9\xf0\x9f\x8e\x9a")));
    EXPECT_TRUE ((*value)["int"].isInt());
    EXPECT_EQ ((int) (*value)["int"], -42);
    // The largest signed 64-bit value is still an integer.
    EXPECT_EQ (integerOf ((*value)["big"]), std::numeric_limits<juce::int64>::max());
    EXPECT_EQ (integerOf ((*value)["huge"]), std::nullopt) << "beyond 64 bits: no integer, never a wrapped one";
    // This one fits in 64 bits only as an unsigned number, so it gives no integer, like the larger
    // one above.
    EXPECT_EQ (integerOf ((*value)["unsigned"]), std::nullopt);
    // 1.5e3 is read as a real and compared as 1500.
    EXPECT_EQ (numberOf ((*value)["real"]), 1500.0);
    ASSERT_TRUE ((*value)["flags"].isArray());
    EXPECT_EQ ((*value)["flags"].size(), 3);
    EXPECT_TRUE ((bool) (*value)["flags"][0]);
    // A JSON null becomes a void var inside the array.
    EXPECT_TRUE ((*value)["flags"][2].isVoid());
    // An empty object is still an object, not void.
    EXPECT_NE ((*value)["empty"].getDynamicObject(), nullptr);
    EXPECT_EQ ((int) (*value)["nested"]["list"][0][0], 1);

    // Keys keep the document's order, as the framework's reader keeps them.
    const auto& properties = value->getDynamicObject()->getProperties();
    EXPECT_EQ (properties.getName (0).toString(), "text");
    EXPECT_EQ (properties.getName (properties.size() - 1).toString(), "nested");

    // A top-level value of any kind.
    EXPECT_EQ (read ("[1,2]")->size(), 2);
    EXPECT_EQ (read (" \"x\" ")->toString(), "x");
    // A top-level null still yields a value holding void, which tells it apart from a refused
    // read.
    EXPECT_TRUE (read ("null")->isVoid());
}

TEST (JsonReader, RefusesWhatIsNotStrictJsonWithinTheLimits)
{
    struct Case
    {
        const char* what;
        std::string text;
    };

    // Each text is refused under smallLimits. For the count case, one array around 32 ones is 33
    // values; the nine-key object is one member over eight; the 5,004-byte text is over 4,096.
    const Case cases[] = {
        { "empty", "" },
        { "blanks only", " \r\n" },
        { "a text ending in a minus sign", "{\"format\":\"norvo-update-1\",\"x\":-" },
        { "a bare minus sign", "-" },
        { "a minus sign and blanks", "[-  \r\n" },
        { "cut inside a number", "{\"x\":1" },
        { "cut inside a string", "{\"x\":\"ab" },
        { "cut inside an escape", "\"\\u00" },
        { "cut after a key", "{\"x\"" },
        { "a long exponent", "{\"x\":1e9999999999}" },
        { "a long negative exponent's sibling: overflow", "[-1e400]" },
        { "a run of 400 digits", joined ({ "[", std::string (400, '9'), "]" }) },
        { "a run of 100,000 digits", joined ({ "[", std::string (100000, '7'), "]" }) },
        { "a key twice", "{\"a\":1,\"a\":2}" },
        { "an empty key", "{\"\":1}" },
        { "a zero character in a string", "[\"a\\u0000b\"]" },
        { "a zero character in a key", "{\"a\\u0000\":1}" },
        { "a lone high surrogate", "[\"\\ud83c\"]" },
        { "a lone low surrogate", "[\"\\udf9a x\"]" },
        { "invalid UTF-8 in a string", "[\"\xff\"]" },
        { "a lead byte without its continuation", "[\"\xe2\x82\"]" },
        { "an encoded surrogate", "[\"\xed\xa0\x80\"]" },
        { "a raw control character in a string", "[\"a\tb\"]" },
        { "single quotes", "{'a':1}" },
        { "a comment", "{\"a\":1 /* c */}" },
        { "a trailing comma", "[1,2,]" },
        { "NaN", "[NaN]" },
        { "Infinity", "[Infinity]" },
        { "hexadecimal", "[0x10]" },
        { "a leading zero", "[01]" },
        { "something after the value", "{} x" },
        { "two values", "{}{}" },
        { "5 levels, above the depth limit", "[[[[[]]]]]" },
        { "200,000 '['", repeated ("[", 200000) },
        { "200,000 '[' closed again", joined ({ repeated ("[", 200000), repeated ("]", 200000) }) },
        { "33 values, above the count", joined ({ "[", repeated ("1,", 31), "1]" }) },
        { "9 keys in one object", "{\"a\":1,\"b\":2,\"c\":3,\"d\":4,\"e\":5,\"f\":6,\"g\":7,\"h\":8,\"i\":9}" },
        { "above the byte limit", joined ({ "[\"", std::string (5000, 'x'), "\"]" }) },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (read (c.text).has_value()) << c.what;

    // A null pointer is refused even with a non-zero length.
    EXPECT_FALSE (readJson (nullptr, 4, smallLimits, testNames()).has_value());

    // At the limits.
    EXPECT_TRUE (read ("[[[[]]]]").has_value());
    // The array and its 31 ones make exactly 32 values.
    EXPECT_TRUE (read (joined ({ "[", repeated ("1,", 30), "1]" })).has_value());
    EXPECT_TRUE (read ("{\"a\":1,\"b\":2,\"c\":3,\"d\":4,\"e\":5,\"f\":6,\"g\":7,\"h\":8}").has_value());
    // These exponents, the negative zero and the long fraction all stay within a double, so they
    // pass where 1e400 did not.
    EXPECT_TRUE (read ("[1e308, 1E-5, -0.0, 0.000000000000000000000000000001]").has_value());
    EXPECT_TRUE (read ("\xef\xbb\xbf{}").has_value()) << "a UTF-8 byte-order mark";
}

// Only the bytes it is given are read: a text cut anywhere is refused, never finished from memory behind it.
TEST (JsonReader, ReadsNoByteBeyondTheLength)
{
    const std::string text = "{\"a\":[-1.5e-3,\"x\\u00e9\",true,null]}";

    // Every proper prefix, from the empty string to one byte short, must be refused.
    for (std::size_t length = 0; length < text.size(); ++length)
    {
        const std::string cut = text.substr (0, length); // its own allocation, so ASan sees an over-read
        EXPECT_FALSE (read (cut).has_value()) << length;
    }

    // The whole text is accepted, so the refusals above come from the cut alone.
    EXPECT_TRUE (read (text).has_value());
}

TEST (JsonReader, ReadsRegularFilesWithinTheByteLimitOnly)
{
    const test::TestRoot root;
    const auto file = test::TestRoot::makeFile (root.folder.getChildFile ("doc.json"), "{\"a\":1}");
    const auto large = test::TestRoot::makeFile (
        root.folder.getChildFile ("large.json"), "[\"" + juce::String::repeatedString ("x", 5000) + "\"]");

    // Files are held to the same byte limit: the 5,004 bytes of large.json are over 4,096. A
    // missing file and a folder give no value.
    EXPECT_TRUE (readJsonFile (file, smallLimits, testNames()).has_value());
    EXPECT_FALSE (readJsonFile (large, smallLimits, testNames()).has_value());
    EXPECT_FALSE (readJsonFile (root.folder.getChildFile ("missing.json"), smallLimits, testNames()).has_value());
    EXPECT_FALSE (readJsonFile (root.folder, smallLimits, testNames()).has_value());
}

// A key outside the kind's names never becomes a member name: the document is refused, or the member is
// dropped with its value, which is still read whole and held to every rule and limit.
TEST (JsonReader, KeysOutsideTheKindsAreRefusedOrDroppedWithTheirValues)
{
    // The same two known keys, once refusing any other key anywhere in the document and once
    // dropping its member.
    const JsonNames refuse { .keys = { "a", "b" }, .unknownKeys = UnknownNames::refuse };
    const JsonNames drop { .keys = { "a", "b" }, .unknownKeys = UnknownNames::drop };

    struct Case
    {
        const char* what;
        const JsonNames& names;
        std::string text;
        const char* value; // the framework's JSON text of what was read; nullptr: refused
    };

    // In the last case, the top object, x's two arrays, 28 ones and a's value make 32 values at
    // depth three. They are exactly within smallLimits, even though x is dropped.
    const Case cases[] = {
        { "known keys only", refuse, R"({"a":1,"b":{"a":[2]}})", R"({"a":1,"b":{"a":[2]}})" },
        { "an unknown key, refused", refuse, R"({"a":1,"c":2})", nullptr },
        { "an unknown key deep down, refused", refuse, R"({"a":[{"b":{"C":1}}]})", nullptr },
        { "keys match exactly", refuse, R"({"A":1})", nullptr },
        { "unknown members dropped, known ones kept in order", drop, R"({"z":1,"b":2,"y":"t","a":3})",
            R"({"b":2,"a":3})" },
        { "a dropped value is dropped whole, known keys inside it too", drop,
            R"({"x":{"a":1,"b":[{"a":2}]},"a":[{"y":[1],"b":true}]})", R"({"a":[{"b":true}]})" },
        { "a key twice among dropped members", drop, R"({"x":1,"x":2})", nullptr },
        { "a key twice inside a dropped value", drop, R"({"x":{"y":1,"y":2}})", nullptr },
        { "an empty key inside a dropped value", drop, R"({"x":{"":1}})", nullptr },
        { "a zero character inside a dropped value", drop, R"({"x":["a\u0000"]})", nullptr },
        { "a number beyond a double inside a dropped value", drop, R"({"x":[1e999]})", nullptr },
        { "dropped values count: 33 values", drop, joined ({ R"({"x":[)", repeated ("1,", 30), "1]}" }), nullptr },
        { "dropped values count: 5 deep", drop, R"({"x":[[[[]]]]})", nullptr },
        { "dropped members count: 9 keys", drop, R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9})",
            nullptr },
        { "at the limits, dropped ones included", drop, joined ({ R"({"x":[[)", repeated ("1,", 27), R"(1]],"a":2})" }),
            R"({"a":2})" },
    };

    for (const auto& c : cases)
    {
        const auto value = read (c.text, smallLimits, c.names);

        // A null expectation means refused. Otherwise the value is written back with the
        // framework's one-line JSON writer and its spaces are stripped before comparing.
        if (c.value == nullptr)
            EXPECT_FALSE (value.has_value()) << c.what;
        else if (! value.has_value())
            ADD_FAILURE() << c.what << ": refused";
        else
            EXPECT_EQ (juce::JSON::toString (*value, true).removeCharacters (" "), c.value) << c.what;
    }
}

// However a document's keys end up, none of them becomes a name in the framework's process-wide pool.
TEST (JsonReader, LeavesNoKeyOfTheDocumentInTheFrameworksPool)
{
    for (const auto rule : { UnknownNames::refuse, UnknownNames::drop })
    {
        // Only "a" is known, so every fresh name is unknown: under refuse it stops the document,
        // under drop it goes with its value.
        const JsonNames names { .keys = { "a" }, .unknownKeys = rule };
        const auto fresh = stringpool::freshNames (6);
        // The fresh names sit as keys inside a's object, inside a dropped value under an array,
        // and at the top level after a.
        const auto text = joined ({ R"({"a":{")", fresh[5], R"(":1,")", fresh[4], R"(":{")", fresh[3], R"(":[{")",
            fresh[2], R"(":2}]}},")", fresh[1], R"(":{")", fresh[0], R"(":3}})" });

        stringpool::holdCollection();
        // Eight levels and 64 values leave room for the nesting, so only the key rule decides the
        // outcome.
        const auto value = read (text, { 4096, 8, 64, 8 }, names);

        // Refuse gives no value at the first unknown key; drop keeps a.
        EXPECT_EQ (value.has_value(), rule == UnknownNames::drop);
        // None of the six fresh names may be found pooled afterwards, under either rule; the rule
        // is printed as a number on failure.
        EXPECT_EQ (stringpool::pooledOf (fresh), std::vector<std::string>()) << (int) rule;
    }
}
} // namespace qln
