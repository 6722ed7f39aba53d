#pragma once

#include "update/Ed25519.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace qln
{
/** The release an update manifest offers for "win-x64". A plain copyable value; default: empty texts and
    size 0. */
struct ReleaseInfo
{
    juce::String version;  // dotted decimal, e.g. "1.2.0"
    juce::String released; // release date as published (the update card shows its first 10 characters)
    juce::String notes;    // release notes, plain text
    juce::String file;     // file name of the installer: no folder part, no reserved character
    juce::String url;      // download address: https, or plain http to a loopback address with a port
    juce::String sha256;   // SHA-256 of the installer, 64 lower-case hexadecimal digits
    juce::int64 size = 0;  // installer size in bytes, above 0

    bool operator== (const ReleaseInfo&) const = default;
};

/** Largest manifest text, in UTF-8 bytes, that parseUpdateManifest looks at: a real manifest is a few
    kilobytes. The check job caps its read of the answer at the same size. */
inline constexpr int maxManifestBytes = 1 << 20;

/** Reads a signed update manifest with the release key compiled into the program (ReleaseKey.h).

    The outer JSON object must carry "format" "norvo-update-1", the inner document as the text "signed" and
    the Base64 Ed25519 signature of that text's UTF-8 bytes as "signature". Only after the signature holds
    is the inner document read (both through the reader of outside JSON, platform/JsonReader.h, with
    bounded size, depth and counts; strict JSON, no key twice; members of keys neither document uses,
    other platforms among them, are dropped unread, so no key a document brings becomes a name of the
    process): "app" must be "quillon", and the release for "win-x64"
   comes from "releases" or, failing that, from "platforms" (with version, date and notes from the top level); every
    field is validated.

    Returns the release; on failure returns nothing and sets `error` to one of "not an update manifest",
    "no signature", "the signature is not valid", "the manifest is for another program", "no release for
    Windows" or "the release is incomplete" (texts for the update manager, never shown as they are).
    `error` is left untouched on success. Any thread (the update pool thread in practice); reentrant. */
std::optional<ReleaseInfo> parseUpdateManifest (const juce::String& text, juce::String& error);

/** The same with an explicit release key: the update manager's configured one, or one a test generates to
    sign its manifests. */
std::optional<ReleaseInfo> parseUpdateManifest (
    const juce::String& text, const Ed25519PublicKey& releaseKey, juce::String& error);

/** The same for the bytes of an answer as they came, which the update manager passes: they are read as
    UTF-8 by the reader of outside JSON (platform/JsonReader.h) and never become the framework's text
    before it has checked them. */
std::optional<ReleaseInfo> parseUpdateManifest (
    const void* bytes, std::size_t sizeInBytes, const Ed25519PublicKey& releaseKey, juce::String& error);

/** The rule every address of the update client obeys, the installer's and every redirect hop: https, or
    plain http only to this machine (a local test server) with a port. Exact case: a scheme in capitals is
    refused rather than guessed at.

    A plain address is taken apart as the HTTP client reads it rather than matched by its beginning: the
    authority runs up to the first "/", "?" or "#"; it must be exactly a loopback host, ":" and a port of
    digits. So "http://localhost:@elsewhere/" or "http://localhost:1@elsewhere/", whose real host follows
    the user information, is refused instead of sending the download to another host in the clear. Any
    thread. */
bool isValidInstallerAddress (const juce::String& url);
} // namespace qln
