#include "update/UpdateManifest.h"

#include "update/Base64.h"
#include "update/ReleaseKey.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace qln
{
namespace
{
constexpr const char* notAManifest = "not an update manifest";
constexpr const char* noSignature = "no signature";
constexpr const char* invalidSignature = "the signature is not valid";
constexpr const char* anotherProgram = "the manifest is for another program";
constexpr const char* noWindowsRelease = "no release for Windows";
constexpr const char* incompleteRelease = "the release is incomplete";

constexpr const char* manifestFormat = "norvo-update-1";
constexpr const char* appName = "quillon";
constexpr const char* platformKey = "win-x64";

constexpr juce::juce_wchar firstHighSurrogate = 0xd800, firstLowSurrogate = 0xdc00, lastLowSurrogate = 0xdfff;
constexpr juce::juce_wchar firstSupplementaryCharacter = 0x10000;
constexpr int surrogatePayloadBits = 10;
constexpr int sha256HexDigits = 64;

// The outer document is one flat object (the inner one travels as a string). The framework's JSON reader
// recurses once per level of nesting, so a text of nothing but brackets, well inside the size cap, would
// exhaust the stack of the thread that reads it; texts nesting deeper than this are not manifests.
constexpr int maxOuterNesting = 64;

/** True when arrays and objects in `text` nest deeper than `maxDepth`. Strings are skipped as the
    framework's reader skips them (double or single quotes, backslash escapes), so brackets inside them
    do not count. Works on the UTF-8 bytes: every character that matters here is ASCII. */
bool nestsDeeperThan (const juce::String& text, int maxDepth)
{
    int depth = 0;
    char quote = 0; // the quote of the string being skipped, or 0

    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = *p;

        if (quote != 0)
        {
            if (c == '\\' && p[1] != 0)
                ++p;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return true;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }

    return false;
}

/** True when the text's last character other than white space closes an object. The framework's JSON
    reader, asked for a number where the text ends in a minus sign (such as `{"x":-`), reads past the end of
    the text; an outer document is an object, so any text that does not end like one is refused first. */
bool endsLikeAnObject (const juce::String& text)
{
    return text.trimEnd().endsWithChar ('}');
}

/** Integer literals (outside strings) whose magnitude does not fit in 64 bits, rewritten in exponent form
    (18446744073709551617 becomes 1.8446744073709551617e19). The framework's JSON reader accumulates the
    digits before a "." in a signed 64-bit value, which overflows (18446744073709551617 would read as 1);
    with one digit before the point it reads the number as floating-point at once, the value keeps its
    size, and the reader of "size" refuses it like any other number beyond the 64-bit range. Strings are
    skipped as in nestsDeeperThan. */
juce::String widenOverflowingIntegers (const juce::String& text)
{
    static constexpr char largestMagnitude[] = "9223372036854775807";
    constexpr std::size_t largestDigits = sizeof (largestMagnitude) - 1;

    const auto isNumberChar = [] (char c) { return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; };

    const auto overflows = [] (const std::string& digits)
    {
        return digits.size() > largestDigits
               || (digits.size() == largestDigits && digits.compare (largestMagnitude) > 0);
    };

    const std::string source (text.toRawUTF8());
    std::string result;
    char quote = 0;
    bool changed = false;

    for (std::size_t i = 0; i < source.size();)
    {
        const auto c = source[i];

        if (quote != 0 || c == '"' || c == '\'')
        {
            if (quote == 0)
                quote = c;
            else if (c == '\\' && i + 1 < source.size())
                result += source[i++];
            else if (c == quote)
                quote = 0;

            result += source[i++];
            continue;
        }

        if (! isNumberChar (c))
        {
            result += source[i++];
            continue;
        }

        // One number token: an optional minus sign, digits, perhaps a fraction or an exponent.
        auto end = i;
        while (end < source.size() && isNumberChar (source[end]))
            ++end;

        const auto token = source.substr (i, end - i);
        const auto digitsStart = token[0] == '-' ? std::size_t (1) : std::size_t (0);
        const auto isInteger = token.size() > digitsStart
                               && token.find_first_not_of ("0123456789", digitsStart) == std::string::npos;
        const auto significant = isInteger ? token.substr (juce::jmin (token.find_first_not_of ('0', digitsStart), token.size()))
                                           : std::string();

        if (isInteger && overflows (significant))
        {
            result += token.substr (0, digitsStart) + significant[0] + "." + significant.substr (1) + "e"
                      + std::to_string (significant.size() - 1);
            changed = true;
        }
        else
        {
            result += token;
        }

        i = end;
    }

    return changed ? juce::String::fromUTF8 (result.data(), (int) result.size()) : text;
}

/** The framework's JSON reader turns each \uXXXX escape into a character of its own, so a character
    beyond the Basic Multilingual Plane, which JSON writers escape as a surrogate pair, arrives as two
    broken halves and would be hashed as such. Joins every high surrogate followed by a low one into the
    character they encode; anything else is kept as it is. */
juce::String joinSurrogatePairs (const juce::String& text)
{
    juce::MemoryOutputStream joined ((std::size_t) text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();

        if (c >= firstHighSurrogate && c < firstLowSurrogate)
        {
            const auto next = *p;

            if (next >= firstLowSurrogate && next <= lastLowSurrogate)
            {
                c = firstSupplementaryCharacter + ((c - firstHighSurrogate) << surrogatePayloadBits) + (next - firstLowSurrogate);
                ++p;
            }
        }

        joined.appendUTF8Char (c);
    }

    return joined.toUTF8();
}

juce::String readText (const juce::var& object, const char* key)
{
    return joinSurrogatePairs (object[key].toString());
}

/** True when the leading integer of a numeric text (after blanks and a sign, as the framework reads it)
    has a magnitude beyond the 64-bit range, which the framework's conversion would silently wrap. */
bool textOverflowsInt64 (const juce::String& text)
{
    auto digits = text.trimStart();

    if (digits.startsWithChar ('-') || digits.startsWithChar ('+'))
        digits = digits.substring (1);

    digits = digits.initialSectionContainingOnly ("0123456789").trimCharactersAtStart ("0");
    const juce::String largestMagnitude ("9223372036854775807");

    return digits.length() > largestMagnitude.length()
           || (digits.length() == largestMagnitude.length() && digits.compare (largestMagnitude) > 0);
}

/** The framework's conversion, except that a number outside the 64-bit range (floating-point, not
    finite, or a numeric text whose integer does not fit) reads as 0 instead of overflowing the
    conversion. Integer literals too long for 64 bits arrive here as floating-point numbers (see
    widenOverflowingIntegers). */
juce::int64 readSize (const juce::var& value)
{
    if (value.isString() && textOverflowsInt64 (value.toString()))
        return 0;

    if (value.isDouble())
    {
        const auto asDouble = (double) value;
        constexpr auto limit = (double) (std::uint64_t (1) << 63); // 2^63: the first value beyond int64

        if (! std::isfinite (asDouble) || asDouble >= limit || asDouble < -limit)
            return 0;
    }

    return (juce::int64) value;
}

/** A JSON object; the framework's isObject() is also true for arrays. */
bool isJsonObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

bool isValidVersion (const juce::String& version)
{
    return version.containsOnly ("0123456789.") && version.matchesWildcard ("*.*.*", false);
}

/** A plain file name: not empty, no reserved character, and not "." or "..", which name the download
    folder or its parent rather than a file in it. */
bool isValidFileName (const juce::String& file)
{
    return file.isNotEmpty() && file != "." && file != ".." && ! file.containsAnyOf ("\\/:*?\"<>|");
}

/** https, or plain http only to this machine (a local test server) with a port. Exact case: a scheme in
    capitals is refused rather than guessed at.

    A plain address is taken apart as the HTTP client reads it rather than matched by its beginning: the
    authority runs up to the first "/", "?" or "#"; it must be exactly a loopback host, ":" and a port of
    digits. So "http://localhost:@elsewhere/" or "http://localhost:1@elsewhere/", whose real host follows
    the user information, is refused instead of sending the download to another host in the clear. */
bool isValidInstallerAddress (const juce::String& url)
{
    if (url.startsWith ("https://"))
        return true;

    const juce::String plainScheme ("http://");

    if (! url.startsWith (plainScheme))
        return false;

    const auto afterScheme = url.substring (plainScheme.length());
    const auto authorityEnd = afterScheme.indexOfAnyOf ("/?#");
    const auto authority = authorityEnd < 0 ? afterScheme : afterScheme.substring (0, authorityEnd);
    const auto colon = authority.lastIndexOfChar (':');

    if (colon < 0)
        return false;

    const auto host = authority.substring (0, colon);
    const auto port = authority.substring (colon + 1);

    return (host == "127.0.0.1" || host == "localhost") && port.isNotEmpty() && port.containsOnly ("0123456789");
}

bool isValidSha256 (const juce::String& lowerCaseHex)
{
    return lowerCaseHex.length() == sha256HexDigits && lowerCaseHex.containsOnly ("0123456789abcdef");
}

/** The release object of the inner document: "releases" first; otherwise one assembled from "platforms"
    (installer fields) and the top level (version, date, notes). A key missing at its source stays
    missing. Void when neither layout has an object for the platform. */
juce::var findRelease (const juce::var& inner)
{
    const auto& release = inner["releases"][platformKey];

    if (isJsonObject (release))
        return release;

    const auto& platform = inner["platforms"][platformKey];

    if (! isJsonObject (platform))
        return {};

    auto* assembled = new juce::DynamicObject();
    juce::var result (assembled);

    for (const auto* key : { "version", "released", "notes" })
        if (inner.hasProperty (key))
            assembled->setProperty (key, inner[key]);

    for (const auto* key : { "file", "url", "size", "sha256" })
        if (platform.hasProperty (key))
            assembled->setProperty (key, platform[key]);

    return result;
}
} // namespace

std::optional<ReleaseInfo> parseUpdateManifest (const juce::String& text, juce::String& error)
{
    // An unreadable key text leaves the key all zero, which verifyEd25519 refuses: no update is trusted.
    Ed25519PublicKey releaseKey {};
    readEd25519PublicKey (releaseKeyText, releaseKey);
    return parseUpdateManifest (text, releaseKey, error);
}

std::optional<ReleaseInfo> parseUpdateManifest (const juce::String& text, const Ed25519PublicKey& releaseKey,
                                                juce::String& error)
{
    const auto fail = [&error] (const char* message)
    {
        error = message;
        return std::optional<ReleaseInfo>();
    };

    // Nothing but the signature vouches for this text yet; bound what the parser is asked to read.
    if (text.getNumBytesAsUTF8() > (std::size_t) maxManifestBytes || ! endsLikeAnObject (text)
        || nestsDeeperThan (text, maxOuterNesting))
        return fail (notAManifest);

    const auto outer = juce::JSON::parse (widenOverflowingIntegers (text));

    if (! isJsonObject (outer) || outer["format"].toString() != manifestFormat)
        return fail (notAManifest);

    // The signature covers the UTF-8 bytes of the unescaped text, and the inner document is read from
    // exactly those bytes.
    const auto signedText = joinSurrogatePairs (outer["signed"].toString());

    if (signedText.isEmpty())
        return fail (noSignature);

    juce::MemoryBlock signature;

    if (! decodeBase64 (outer["signature"].toString(), signature))
        return fail (noSignature);

    if (! verifyEd25519 (signature.getData(), signature.getSize(),
                         signedText.toRawUTF8(), signedText.getNumBytesAsUTF8(), releaseKey))
        return fail (invalidSignature);

    const auto inner = juce::JSON::parse (widenOverflowingIntegers (signedText));

    if (inner["app"].toString() != appName)
        return fail (anotherProgram);

    const auto release = findRelease (inner);

    if (! isJsonObject (release))
        return fail (noWindowsRelease);

    ReleaseInfo info;
    info.version = readText (release, "version");
    info.released = readText (release, "released");
    info.notes = readText (release, "notes");
    info.file = readText (release, "file");
    info.url = readText (release, "url");
    info.sha256 = readText (release, "sha256").toLowerCase();
    info.size = readSize (release["size"]);

    if (! isValidVersion (info.version) || ! isValidInstallerAddress (info.url) || ! isValidSha256 (info.sha256)
        || info.size <= 0 || ! isValidFileName (info.file))
        return fail (incompleteRelease);

    return info;
}
} // namespace qln
