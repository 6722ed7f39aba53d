#include "update/UpdateManifest.h"

#include "TestManifest.h"
#include "TestSigner.h"

#include "support/StringPool.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace qln
{
void PrintTo (const ReleaseInfo& r, std::ostream* os)
{
    *os << "{ version \"" << r.version << "\", released \"" << r.released << "\", notes \"" << r.notes << "\", file \""
        << r.file << "\", url \"" << r.url << "\", sha256 \"" << r.sha256 << "\", size " << r.size << " }";
}

namespace
{
using test::object;

const juce::String digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

/** How a JSON writer escapes a string: only what it must, or also "/" and every non-ASCII character (as
    \uXXXX, characters beyond the Basic Multilingual Plane as surrogate pairs), as some publishing tools do. */
enum class Escapes
{
    minimal,
    everything
};

juce::String unicodeEscape (juce::juce_wchar c)
{
    return "\\u" + juce::String::toHexString ((int) c).paddedLeft ('0', 4);
}

juce::String quoted (const juce::String& text, Escapes escapes = Escapes::minimal)
{
    constexpr juce::juce_wchar firstControl = 0x20, lastAscii = 0x7e, firstSupplementary = 0x10000;
    juce::String out ("\"");

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '"')
            out << "\\\"";
        else if (c == '\\')
            out << "\\\\";
        else if (c == '\n')
            out << "\\n";
        else if (c == '\r')
            out << "\\r";
        else if (c == '\t')
            out << "\\t";
        else if (c == '/' && escapes == Escapes::everything)
            out << "\\/";
        else if (c < firstControl || (c > lastAscii && escapes == Escapes::everything))
        {
            if (c >= firstSupplementary)
            {
                const auto offset = c - firstSupplementary;
                out << unicodeEscape (0xd800 + (offset >> 10)) << unicodeEscape (0xdc00 + (offset & 0x3ff));
            }
            else
            {
                out << unicodeEscape (c);
            }
        }
        else
            out << juce::String::charToString (c);
    }

    return out + "\"";
}

juce::var validRelease()
{
    return object ({ { "version", "1.2.0" }, { "released", "2025-03-14T09:00:00Z" }, { "notes", "Faster LEARN." },
        { "file", "norvo Quillon Setup 1.2.0.exe" }, { "url", "https://updates.example.com/quillon/setup-1.2.0.exe" },
        { "size", 48123456 }, { "sha256", digest } });
}

ReleaseInfo expectedRelease()
{
    return { "1.2.0", "2025-03-14T09:00:00Z", "Faster LEARN.", "norvo Quillon Setup 1.2.0.exe",
        "https://updates.example.com/quillon/setup-1.2.0.exe", digest, 48123456 };
}

juce::var innerWith (const juce::var& release)
{
    return object ({ { "app", "quillon" }, { "releases", object ({ { "win-x64", release } }) } });
}

juce::String json (const juce::var& v) { return juce::JSON::toString (v, true); }

/** The outer document from its members as raw JSON values, in order. */
juce::String outerDocument (std::initializer_list<std::pair<const char*, juce::String>> members)
{
    juce::StringArray parts;
    for (const auto& [key, rawValue] : members)
        parts.add (quoted (key) + ": " + rawValue);
    return "{ " + parts.joinIntoString (", ") + " }";
}

juce::String base64 (
    const std::array<std::uint8_t, ed25519SignatureBytes>& signature, std::size_t bytes = ed25519SignatureBytes)
{
    return juce::Base64::toBase64 (signature.data(), bytes);
}

class UpdateManifest : public ::testing::Test
{
protected:
    /** A manifest whose "signed" text is `signedText`, signed by the test key. */
    juce::String manifest (const juce::String& signedText, Escapes escapes = Escapes::minimal) const
    {
        return outerDocument ({ { "format", quoted ("norvo-update-1") }, { "signed", quoted (signedText, escapes) },
            { "signature", quoted (base64 (signer.sign (signedText))) } });
    }

    juce::String manifestFor (const juce::var& inner) const { return manifest (json (inner)); }

    std::optional<ReleaseInfo> parse (const juce::String& text, juce::String& error) const
    {
        return parseUpdateManifest (text, signer.publicKey(), error);
    }

    /** The error text, or "" when a release came back. */
    juce::String errorFor (const juce::String& text) const
    {
        juce::String error;
        const auto release = parse (text, error);
        EXPECT_EQ (release.has_value(), error.isEmpty()) << text;
        return release.has_value() ? juce::String() : error;
    }

    TestSigner signer;
};
} // namespace

TEST_F (UpdateManifest, ValidManifestGivesTheReleaseAndLeavesTheErrorAlone)
{
    juce::String error ("untouched");
    const auto release = parse (manifestFor (innerWith (validRelease())), error);
    ASSERT_TRUE (release.has_value());
    EXPECT_EQ (*release, expectedRelease());
    EXPECT_EQ (error, "untouched");
}

TEST_F (UpdateManifest, OuterDocumentTable)
{
    const auto signedText = json (innerWith (validRelease()));
    const auto signature = signer.sign (signedText);
    const TestSigner otherSigner;

    const auto withMembers = [] (std::initializer_list<std::pair<const char*, juce::String>> members)
    { return outerDocument (members); };
    const auto format = quoted ("norvo-update-1");
    const auto signedValue = quoted (signedText);
    const auto signatureValue = quoted (base64 (signature));

    struct Case
    {
        const char* what;
        juce::String text;
        const char* error;
    };
    const Case cases[] = {
        { "empty body", "", "not an update manifest" },
        { "not JSON", "<html>Not Found</html>", "not an update manifest" },
        { "an array", "[ " + signedValue + " ]", "not an update manifest" },
        { "another format",
            withMembers ({ { "format", quoted ("norvo-update-2") }, { "signed", signedValue },
                { "signature", signatureValue } }),
            "not an update manifest" },
        { "format in capitals",
            withMembers ({ { "format", quoted ("NORVO-UPDATE-1") }, { "signed", signedValue },
                { "signature", signatureValue } }),
            "not an update manifest" },
        { "no format", withMembers ({ { "signed", signedValue }, { "signature", signatureValue } }),
            "not an update manifest" },
        { "no signed text", withMembers ({ { "format", format }, { "signature", signatureValue } }), "no signature" },
        { "empty signed text",
            withMembers ({ { "format", format }, { "signed", quoted ("") }, { "signature", signatureValue } }),
            "no signature" },
        { "signature not Base64",
            withMembers (
                { { "format", format }, { "signed", signedValue }, { "signature", quoted ("c2lnbmF0dXJl!") } }),
            "no signature" },
        { "no signature", withMembers ({ { "format", format }, { "signed", signedValue } }),
            "the signature is not valid" },
        { "63-byte signature",
            withMembers (
                { { "format", format }, { "signed", signedValue }, { "signature", quoted (base64 (signature, 63)) } }),
            "the signature is not valid" },
        { "signed by another key",
            withMembers ({ { "format", format }, { "signed", signedValue },
                { "signature", quoted (base64 (otherSigner.sign (signedText))) } }),
            "the signature is not valid" },
        { "signed text laid out anew",
            withMembers ({ { "format", format },
                { "signed", quoted (juce::JSON::toString (juce::JSON::parse (signedText), false)) },
                { "signature", signatureValue } }),
            "the signature is not valid" },
        { "signed text with a blank appended",
            withMembers (
                { { "format", format }, { "signed", quoted (signedText + " ") }, { "signature", signatureValue } }),
            "the signature is not valid" },
        { "members in another order, extra member",
            withMembers ({ { "signature", signatureValue }, { "extra", "[1, 2]" }, { "signed", signedValue },
                { "format", format } }),
            "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (errorFor (c.text), juce::String (c.error)) << c.what;
}

// Members of other keys in both documents (at the top, nested, and other platforms beside "win-x64")
// are dropped unread: the release is the same, and no key of either document is left in the framework's
// pool, neither before the signature is looked at nor after.
TEST_F (UpdateManifest, KeysOfOtherNamesAreDroppedAndNeverPooled)
{
    const auto fresh = stringpool::freshNames (8);
    const auto key = [&fresh] (std::size_t i) { return quoted (juce::String (fresh[i])); };

    const auto signedText =
        json (innerWith (validRelease()))
            .replace ("{\"app\"", "{" + key (0) + ": {" + key (1) + ": [1, {" + key (2) + ": \"x\"}]}, \"app\"")
            .replace ("\"releases\": {", "\"releases\": {" + key (3) + ": {\"version\": \"9.9.9\"}, ");
    ASSERT_TRUE (signedText.contains (fresh[3]));

    const auto text = outerDocument ({ { fresh[4].c_str(), "{" + key (5) + ": 1}" },
        { "format", quoted ("norvo-update-1") }, { fresh[6].c_str(), "[{" + key (7) + ": null}]" },
        { "signed", quoted (signedText) }, { "signature", quoted (base64 (signer.sign (signedText))) } });

    stringpool::holdCollection();
    juce::String error;
    const auto release = parse (text, error);
    ASSERT_TRUE (release.has_value()) << error;
    EXPECT_EQ (*release, expectedRelease());
    EXPECT_EQ (stringpool::pooledOf (fresh), std::vector<std::string>());
}

TEST_F (UpdateManifest, InnerDocumentTable)
{
    const auto release = validRelease();
    const auto platforms = object ({ { "win-x64", release } });

    struct Case
    {
        const char* what;
        juce::String signedText;
        const char* error;
    };
    const Case cases[] = {
        { "another app", json (object ({ { "app", "other" }, { "releases", platforms } })),
            "the manifest is for another program" },
        { "app in capitals", json (object ({ { "app", "Quillon" }, { "releases", platforms } })),
            "the manifest is for another program" },
        { "no app", json (object ({ { "releases", platforms } })), "the manifest is for another program" },
        { "signed text is not JSON", "quillon", "the manifest is for another program" },
        { "no layout", json (object ({ { "app", "quillon" } })), "no release for Windows" },
        { "only another platform",
            json (object ({ { "app", "quillon" }, { "releases", object ({ { "mac-arm64", release } }) } })),
            "no release for Windows" },
        { "release is an array, no platforms",
            json (object ({ { "app", "quillon" },
                { "releases", object ({ { "win-x64", juce::Array<juce::var> { release } } }) } })),
            "no release for Windows" },
        { "platforms entry is text",
            json (object ({ { "app", "quillon" }, { "platforms", object ({ { "win-x64", "setup.exe" } }) } })),
            "no release for Windows" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (errorFor (manifest (c.signedText)), juce::String (c.error)) << c.what;
}

// One change of the valid release per row: each field's rule at its edges.
TEST_F (UpdateManifest, ReleaseFieldTable)
{
    struct Case
    {
        const char* what;
        const char* key;
        juce::var value; // void: the key is removed
        bool accepted;
        std::function<void (ReleaseInfo&)> expect = nullptr; // how the result differs from the valid release
    };

    const Case cases[] = {
        { "version of one dot", "version", "1.2", false },
        { "version of four fields", "version", "1.2.3.4", true, [] (auto& r) { r.version = "1.2.3.4"; } },
        { "version with an empty field", "version", "1..3", true, [] (auto& r) { r.version = "1..3"; } },
        { "version with a letter", "version", "1.2.0b", false },
        { "version with a prefix", "version", "v1.2.0", false },
        { "version with a blank", "version", "1.2.0 ", false },
        { "version as a number", "version", 1.5, false },
        { "no version", "version", {}, false },

        { "sha256 in capitals", "sha256", digest.toUpperCase(), true },
        { "sha256 of 63 digits", "sha256", digest.dropLastCharacters (1), false },
        { "sha256 of 65 digits", "sha256", digest + "0", false },
        { "sha256 with a g", "sha256", digest.replaceSection (10, 1, "g"), false },
        { "no sha256", "sha256", {}, false },

        { "loopback address with a port", "url", "http://127.0.0.1:8080/setup.exe", true,
            [] (auto& r) { r.url = "http://127.0.0.1:8080/setup.exe"; } },
        { "loopback name with a port", "url", "http://localhost:8000/setup.exe", true,
            [] (auto& r) { r.url = "http://localhost:8000/setup.exe"; } },
        { "loopback name with a port, no path", "url", "http://localhost:8000", true,
            [] (auto& r) { r.url = "http://localhost:8000"; } },
        { "scheme in capitals", "url", "HTTPS://updates.example.com/setup.exe", false },
        { "plain http to another host", "url", "http://updates.example.com/setup.exe", false },
        { "loopback without a port", "url", "http://localhost/setup.exe", false },
        { "loopback address without a port", "url", "http://127.0.0.1/setup.exe", false },
        { "colon but no port", "url", "http://localhost:/setup.exe", false },
        { "loopback name as a prefix of another host", "url", "http://localhost.example.com:8080/setup.exe", false },
        { "loopback and port as user info of another host", "url", "http://localhost:8080@example.com/setup.exe",
            false },
        { "loopback and empty port as user info of another host", "url", "http://localhost:@elsewhere/", false },
        { "loopback as user info, port after the real host", "url", "http://localhost:@elsewhere:80/setup.exe", false },
        { "loopback with a query but no path", "url", "http://127.0.0.1:8080?file=setup.exe", true,
            [] (auto& r) { r.url = "http://127.0.0.1:8080?file=setup.exe"; } },
        { "another scheme", "url", "ftp://updates.example.com/setup.exe", false },
        { "no url", "url", {}, false },

        { "size 0", "size", 0, false },
        { "negative size", "size", -1, false },
        { "no size", "size", {}, false },
        { "size 1", "size", 1, true, [] (auto& r) { r.size = 1; } },
        { "size beyond 32 bits", "size", juce::int64 (1) << 40, true,
            [] (auto& r) { r.size = juce::int64 (1) << 40; } },
        { "size as a text of digits", "size", "123456", true, [] (auto& r) { r.size = 123456; } },
        { "size as a text of letters", "size", "many", false },
        { "size beyond 64 bits", "size", 1.0e30, false },
        { "size as a text beyond 64 bits", "size", "18446744073709551617", false },
        { "size as a text of the largest 64-bit value", "size", "9223372036854775807", true,
            [] (auto& r) { r.size = std::numeric_limits<juce::int64>::max(); } },

        { "empty file name", "file", "", false },
        { "file with a folder", "file", "updates/setup.exe", false },
        { "file with a Windows folder", "file", "updates\\setup.exe", false },
        { "file with a drive", "file", "C:setup.exe", false },
        { "file with a star", "file", "setup*.exe", false },
        { "file with a question mark", "file", "setup?.exe", false },
        { "file with a quote", "file", "setup\".exe", false },
        { "file with angle brackets", "file", "setup<1>.exe", false },
        { "file with a bar", "file", "setup|.exe", false },
        { "no file", "file", {}, false },
        { "file named after the folder itself", "file", ".", false },
        { "file named after the parent folder", "file", "..", false },
        { "file of three dots", "file", "...", true, [] (auto& r) { r.file = "..."; } },
        { "plain file name", "file", "setup.exe", true, [] (auto& r) { r.file = "setup.exe"; } },

        { "no release date", "released", {}, true, [] (auto& r) { r.released = {}; } },
        { "no notes", "notes", {}, true, [] (auto& r) { r.notes = {}; } },
        { "notes as a number", "notes", 42, true, [] (auto& r) { r.notes = "42"; } },
    };

    for (const auto& c : cases)
    {
        auto release = validRelease();
        if (c.value.isVoid())
            release.getDynamicObject()->removeProperty (c.key);
        else
            release.getDynamicObject()->setProperty (c.key, c.value);

        juce::String error;
        const auto result = parse (manifestFor (innerWith (release)), error);
        EXPECT_EQ (result.has_value(), c.accepted) << c.what;

        if (! c.accepted)
        {
            EXPECT_EQ (error, "the release is incomplete") << c.what;
        }
        else if (result.has_value())
        {
            auto expected = expectedRelease();
            if (c.expect != nullptr)
                c.expect (expected);
            EXPECT_EQ (*result, expected) << c.what; // the sha256 row also checks the lower-casing
        }
    }
}

TEST_F (UpdateManifest, PlatformsLayout)
{
    // Installer fields in "platforms", the rest at the top level; a version beside the installer fields
    // does not count.
    const auto platform = object ({ { "version", "9.9.9" }, { "file", "norvo Quillon Setup 1.2.0.exe" },
        { "url", "https://updates.example.com/quillon/setup-1.2.0.exe" }, { "size", 48123456 }, { "sha256", digest } });
    const auto inner = [&platform] (bool withTopLevelVersion, const juce::var& releases)
    {
        auto document = object ({ { "app", "quillon" }, { "released", "2025-03-14T09:00:00Z" },
            { "notes", "Faster LEARN." }, { "platforms", object ({ { "win-x64", platform } }) } });
        if (withTopLevelVersion)
            document.getDynamicObject()->setProperty ("version", "1.2.0");
        if (! releases.isVoid())
            document.getDynamicObject()->setProperty ("releases", releases);
        return json (document);
    };

    for (const auto& [what, releases] : { std::pair<const char*, juce::var> { "no releases", {} },
             { "releases entry is an array", object ({ { "win-x64", juce::Array<juce::var>() } }) },
             { "releases entry is text", object ({ { "win-x64", "1.3.0" } }) },
             { "releases entry is a number", object ({ { "win-x64", 3 } }) }, { "releases is text", "none" } })
    {
        juce::String error;
        const auto release = parse (manifest (inner (true, releases)), error);
        ASSERT_TRUE (release.has_value()) << what << ": " << error;
        EXPECT_EQ (*release, expectedRelease()) << what;
    }

    // A key missing at its source stays missing: the platform's version does not stand in.
    EXPECT_EQ (errorFor (manifest (inner (false, {}))), "the release is incomplete");

    // Both layouts: "releases" wins.
    auto newer = validRelease();
    newer.getDynamicObject()->setProperty ("version", "1.3.0");
    juce::String error;
    const auto release = parse (manifest (inner (true, object ({ { "win-x64", newer } }))), error);
    ASSERT_TRUE (release.has_value()) << error;
    EXPECT_EQ (release->version, "1.3.0");
}

// The signature covers the UTF-8 bytes of the unescaped "signed" text, however the outer document escaped
// it. Writers that escape every non-ASCII character turn one beyond the Basic Multilingual Plane into a
// surrogate pair, which must come back as that one character or the signature would not match.
TEST_F (UpdateManifest, SignatureCoversTheUnescapedText)
{
    const auto notes = juce::String::fromUTF8 (
        "Caf\xc3\xa9 \xe2\x80\x94 new \xf0\x9f\x8e\x9a knob, \"quoted\", back\\slash, a/b\nsecond line\ttab");
    auto release = validRelease();
    release.getDynamicObject()->setProperty ("notes", notes);

    // The inner document with its non-ASCII characters as they are (the framework's writer would escape
    // them, and wrongly for the one beyond the BMP).
    const auto signedText =
        "{ \"app\": \"quillon\", \"releases\": { \"win-x64\": { \"version\": \"1.2.0\", \"released\": "
        "\"2025-03-14T09:00:00Z\", "
        "\"notes\": "
        + quoted (notes)
        + ", \"file\": \"norvo Quillon Setup 1.2.0.exe\", "
          "\"url\": \"https://updates.example.com/quillon/setup-1.2.0.exe\", \"size\": 48123456, \"sha256\": \""
        + digest + "\" } } }";

    for (const auto escapes : { Escapes::minimal, Escapes::everything })
    {
        const auto text = manifest (signedText, escapes);
        if (escapes == Escapes::everything)
        {
            ASSERT_TRUE (text.contains ("\\ud83c\\udf9a")) << "the outer text carries a surrogate pair";
            ASSERT_TRUE (text.contains ("\\/")) << "and an escaped slash";
        }

        juce::String error;
        const auto parsed = parse (text, error);
        ASSERT_TRUE (parsed.has_value()) << error << "\n" << text;
        EXPECT_EQ (parsed->notes, notes);
    }
}

// Escapes inside the inner document itself are plain ASCII to the signature; the release texts read from
// it get their surrogate pairs joined too.
TEST_F (UpdateManifest, SurrogatePairsInTheInnerDocumentBecomeOneCharacter)
{
    const auto signedText = json (innerWith (validRelease())).replace ("Faster LEARN.", "Faster LEARN \\ud83c\\udf9a.");
    ASSERT_TRUE (signedText.contains ("\\ud83c\\udf9a"));

    juce::String error;
    const auto release = parse (manifest (signedText), error);
    ASSERT_TRUE (release.has_value()) << error;
    EXPECT_EQ (release->notes, juce::String::fromUTF8 ("Faster LEARN \xf0\x9f\x8e\x9a."));
}

TEST_F (UpdateManifest, TextsBeyondTheSizeCapAreRefusedUnread)
{
    // Pad a valid manifest with an extra member to exactly the cap, then one byte more.
    const auto signedText = json (innerWith (validRelease()));
    const auto padded = [&] (int paddingBytes)
    {
        return outerDocument ({ { "format", quoted ("norvo-update-1") }, { "signed", quoted (signedText) },
            { "signature", quoted (base64 (signer.sign (signedText))) },
            { "padding", "\"" + juce::String::repeatedString ("x", paddingBytes) + "\"" } });
    };

    const auto unpaddedBytes = (int) padded (0).getNumBytesAsUTF8();
    const auto atCap = padded (maxManifestBytes - unpaddedBytes);
    ASSERT_EQ ((int) atCap.getNumBytesAsUTF8(), maxManifestBytes);

    EXPECT_EQ (errorFor (atCap), "");
    EXPECT_EQ (errorFor (padded (maxManifestBytes - unpaddedBytes + 1)), "not an update manifest");
}

// A reader that recursed once per level of nesting (as the framework's does) would overflow the stack of
// the update thread on a body of brackets far below the size cap, before any signature is looked at. Such
// bodies are refused; brackets inside strings are text and do not count.
TEST_F (UpdateManifest, DeeplyNestedBodiesAreRefusedUnread)
{
    constexpr int depth = 200000; // 200 KB of brackets; crashes a reader without the guard
    const auto brackets = juce::String::repeatedString ("[", depth);
    const juce::String start ("{ \"format\": \"norvo-update-1\", \"x\": ");

    EXPECT_EQ (errorFor (brackets), "not an update manifest");
    EXPECT_EQ (errorFor (start + brackets), "not an update manifest");
    EXPECT_EQ (errorFor (start + "[ '\"', " + brackets), "not an update manifest")
        << "a double quote inside a single-quoted string";
    EXPECT_EQ (errorFor (start + "\"\\\"\", " + brackets), "not an update manifest") << "an escaped quote";

    auto release = validRelease();
    release.getDynamicObject()->setProperty ("notes", juce::String::repeatedString ("[{", 500) + "\"'");
    juce::String error;
    const auto parsed = parse (manifestFor (innerWith (release)), error);
    ASSERT_TRUE (parsed.has_value()) << error;
    EXPECT_EQ (parsed->notes, release["notes"].toString());

    const auto nested = outerDocument ({ { "format", quoted ("norvo-update-1") }, { "extra", "[[[{ \"a\": [[1]] }]]]" },
        { "signed", quoted (json (innerWith (validRelease()))) },
        { "signature", quoted (base64 (signer.sign (json (innerWith (validRelease()))))) } });
    EXPECT_EQ (errorFor (nested), "") << "a few levels of nesting in other members are fine";
}

// The framework's reader kept integer digits in a signed 64-bit value: without care a size of 2^64 + 1
// wraps round to 1 and passes as a one-byte installer.
TEST_F (UpdateManifest, IntegerSizesBeyond64BitsReadAsZero)
{
    struct Case
    {
        const char* literal;
        bool accepted;
        juce::int64 size;
        const char* error = "the release is incomplete";
    };
    const Case cases[] = {
        { "18446744073709551617", false, 0 }, // 2^64 + 1
        { "9223372036854775808", false, 0 },  // 2^63
        { "9223372036854775807", true, std::numeric_limits<juce::int64>::max() },
        { "-18446744073709551617", false, 0 },
        { "48123456.0", true, 48123456 },
        { "48123456.5", false, 0 },
        // Long only because of leading zeros: no JSON number has them, so the inner document is not read.
        { "000000000000000000000048123456", false, 0, "the manifest is for another program" },
    };

    for (const auto& c : cases)
    {
        const auto signedText = json (innerWith (validRelease())).replace ("48123456", c.literal);
        ASSERT_TRUE (signedText.contains (c.literal));

        juce::String error;
        const auto release = parse (manifest (signedText), error);
        EXPECT_EQ (release.has_value(), c.accepted) << c.literal;
        if (release.has_value())
            EXPECT_EQ (release->size, c.size) << c.literal;
        else
            EXPECT_EQ (error, c.error) << c.literal;
    }

    // Large literals elsewhere, and digits inside strings, change nothing.
    auto release = validRelease();
    release.getDynamicObject()->setProperty ("notes", "build 18446744073709551617");
    const auto signedText =
        json (innerWith (release)).replace ("\"app\"", "\"build\": 99999999999999999999999, \"app\"");
    const auto outer = manifest (signedText).replace ("{ ", "{ \"serial\": 123456789012345678901234567890, ");
    juce::String error;
    const auto parsed = parse (outer, error);
    ASSERT_TRUE (parsed.has_value()) << error << "\n" << outer;
    EXPECT_EQ (parsed->notes, "build 18446744073709551617");
}

// Texts that end where the reader expects a number made the framework's reader run past their end; they
// are refused, and only the text's own bytes are read.
// The test program also runs this test under valgrind, which reports any read past the text.
TEST_F (UpdateManifest, TextsThatDoNotEndLikeAnObjectAreRefusedUnread)
{
    const juce::String valid = manifestFor (innerWith (validRelease()));

    struct Case
    {
        const char* what;
        juce::String text;
        const char* error;
    };
    const Case cases[] = {
        { "ends in a minus sign", "{\"format\":\"norvo-update-1\",\"x\":-", "not an update manifest" },
        { "ends in a minus sign and blanks", "{\"format\":\"norvo-update-1\",\"x\":-  \r\n", "not an update manifest" },
        { "ends in a digit", "{\"format\":\"norvo-update-1\",\"x\":1", "not an update manifest" },
        { "a bare minus sign", "-", "not an update manifest" },
        { "valid, then something after it", valid + " x", "not an update manifest" },
        { "valid with blanks after it", valid + " \r\n\t", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (errorFor (c.text), juce::String (c.error)) << c.what;
}

// A long exponent or digit run overflowed the framework's number reading before the signature was looked
// at; the reader refuses a number beyond the range of a double, outer or inner, and a key named twice.
TEST_F (UpdateManifest, OverflowingNumbersAndRepeatedKeysAreRefused)
{
    const auto valid = manifestFor (innerWith (validRelease()));
    const juce::String longDigits = juce::String::repeatedString ("9", 400);

    EXPECT_EQ (errorFor (valid.replace ("{ ", "{ \"x\": 1e9999999999, ")), "not an update manifest");
    EXPECT_EQ (errorFor (valid.replace ("{ ", "{ \"x\": " + longDigits + ", ")), "not an update manifest");
    EXPECT_EQ (errorFor (valid.replace ("{ ", "{ \"format\": \"other\", ")), "not an update manifest");

    for (const auto& size : { juce::String ("1e9999999999"), longDigits })
    {
        const auto signedText = json (innerWith (validRelease())).replace ("48123456", size);
        ASSERT_TRUE (signedText.contains (size));
        EXPECT_EQ (errorFor (manifest (signedText)), "the manifest is for another program")
            << "the inner document is not read";
    }

    const auto twice = json (innerWith (validRelease())).replace ("\"app\"", "\"app\": \"quillon\", \"app\"");
    EXPECT_EQ (errorFor (manifest (twice)), "the manifest is for another program");
}

TEST_F (UpdateManifest, BuiltInKeyRefusesManifestsSignedWithOtherKeys)
{
    juce::String error;
    EXPECT_FALSE (parseUpdateManifest (manifestFor (innerWith (validRelease())), error).has_value());
    EXPECT_EQ (error, "the signature is not valid");
}
} // namespace qln
