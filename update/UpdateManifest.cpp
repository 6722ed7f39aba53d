#include "update/UpdateManifest.h"

#include "update/Base64.h"
#include "update/ReleaseKey.h"

#include "platform/JsonReader.h"
#include "platform/NumberReading.h"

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

constexpr int sha256HexDigits = 64;

/** Both documents come from the network and are read before (the outer) or right after (the inner) the
    signature check. A real manifest is a few kilobytes, nested 3 deep, with a few dozen values. */
const JsonReadLimits documentLimits { (std::size_t) maxManifestBytes, 64, 65536, 1024 };

/** The keys each document is read with; members of other keys (other platforms, fields a later format
    adds) are dropped unread, so no name a document brings becomes one of the process's identifiers. The
    outer document is read with its own three keys before the signature is looked at. */
const JsonNames& outerNames()
{
    static const JsonNames known { .keys = { "format", "signed", "signature" }, .unknownKeys = UnknownNames::drop };
    return known;
}

const JsonNames& innerNames()
{
    static const JsonNames known {
        .keys = { "app", "releases", "platforms", platformKey, "version", "released", "notes", "file", "url", "size",
            "sha256" },
        .unknownKeys = UnknownNames::drop,
    };
    return known;
}

juce::String readText (const juce::var& object, const char* key) { return object[key].toString(); }

/** The installer size: a whole number (or a text of digits) within the 64-bit range, else 0, which the
    caller refuses. An integer literal too long for 64 bits is kept by the reader as a double and refused
    here. */
juce::int64 readSize (const juce::var& value) { return integerOf (value).value_or (0); }

/** A JSON object; the framework's isObject() is also true for arrays. */
bool isJsonObject (const juce::var& value) { return value.getDynamicObject() != nullptr; }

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

} // namespace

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

namespace
{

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

std::optional<ReleaseInfo> parseUpdateManifest (
    const juce::String& text, const Ed25519PublicKey& releaseKey, juce::String& error)
{
    return parseUpdateManifest (text.toRawUTF8(), text.getNumBytesAsUTF8(), releaseKey, error);
}

std::optional<ReleaseInfo> parseUpdateManifest (
    const void* bytes, std::size_t sizeInBytes, const Ed25519PublicKey& releaseKey, juce::String& error)
{
    const auto fail = [&error] (const char* message)
    {
        error = message;
        return std::optional<ReleaseInfo>();
    };

    // Nothing but the signature vouches for this text yet: the reader keeps it within the limits.
    const auto outer = readJson (bytes, sizeInBytes, documentLimits, outerNames());

    if (! outer.has_value() || ! isJsonObject (*outer) || (*outer)["format"].toString() != manifestFormat)
        return fail (notAManifest);

    // The signature covers the UTF-8 bytes of the unescaped text, and the inner document is read from
    // exactly those bytes.
    const auto signedText = (*outer)["signed"].toString();

    if (signedText.isEmpty())
        return fail (noSignature);

    juce::MemoryBlock signature;

    if (! decodeBase64 ((*outer)["signature"].toString(), signature))
        return fail (noSignature);

    if (! verifyEd25519 (signature.getData(), signature.getSize(), signedText.toRawUTF8(),
            signedText.getNumBytesAsUTF8(), releaseKey))
        return fail (invalidSignature);

    const auto inner = readJson (signedText, documentLimits, innerNames()).value_or (juce::var());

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
