#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace qln
{
/** An Ed25519 public key as RFC 8032 encodes the point A: little-endian y, the sign of x in the top bit
    of the last byte. */
using Ed25519PublicKey = std::array<std::uint8_t, 32>;

/** Size of an Ed25519 signature: R (32 bytes) followed by S (32 bytes, little-endian). */
inline constexpr std::size_t ed25519SignatureBytes = 64;

/** Reads an Ed25519 public key from its text: Base64 of the 44-byte DER SubjectPublicKeyInfo of RFC 8410,
    bare or between PEM armour lines ("-----BEGIN PUBLIC KEY-----"), with LF, CR LF or CR line ends.

    Every line is trimmed and armour lines (starting with "-----") are dropped before the rest is joined and
    decoded (see decodeBase64). Only exactly 44 bytes starting with the fixed Ed25519 header are a key.
    Returns true and fills `key` with the 32 key bytes; on false `key` is left untouched, so a caller that
    zero-filled it keeps a key that verifyEd25519 refuses. Any thread; reentrant. */
bool readEd25519PublicKey (const juce::String& keyText, Ed25519PublicKey& key);

/** Checks an Ed25519 signature (RFC 8032 section 5.1.7: pure Ed25519, no context, no pre-hash, the
    cofactorless equation [S]B = R + [k]A compared on the encoding of R).

    True only for a valid signature of exactly these `messageBytes` bytes under `publicKey`. False for a
    null signature or one that is not 64 bytes long, S not below the group order L, a key that is not a
    point of the curve, a key of small order (an all-zero key among them, which would otherwise let
    crafted signatures pass for any message), or a failure of the hash. Any thread; reentrant; allocates a
    copy of the message for hashing. */
bool verifyEd25519 (const void* signature, std::size_t signatureBytes, const void* message, std::size_t messageBytes,
    const Ed25519PublicKey& publicKey);
} // namespace qln
