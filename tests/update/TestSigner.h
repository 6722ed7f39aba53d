#pragma once

#include "update/Ed25519.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

namespace qln
{
/** An Ed25519 key pair made by OpenSSL for one test run: the independent signer (and, for the differential
    test, the independent verifier) that our own verifier is checked against. The private key lives only
    in memory. */
class TestSigner
{
public:
    TestSigner(); // generates a fresh key pair
    ~TestSigner();

    const Ed25519PublicKey& publicKey() const noexcept { return rawPublicKey; }

    /** The public key as the release key text: Base64 of its DER SubjectPublicKeyInfo, one line. */
    juce::String publicKeyText() const;

    std::array<std::uint8_t, ed25519SignatureBytes> sign (const void* message, std::size_t messageBytes) const;
    std::array<std::uint8_t, ed25519SignatureBytes> sign (const juce::String& text) const;

    /** OpenSSL's own verdict on a signature, for comparison with verifyEd25519. */
    static bool openSslVerifies (const void* signature, std::size_t signatureBytes, const void* message,
        std::size_t messageBytes, const Ed25519PublicKey& key);

private:
    struct KeyDeleter
    {
        void operator() (void* key) const noexcept;
    };
    std::unique_ptr<void, KeyDeleter> keyPair; // EVP_PKEY, kept out of this header
    Ed25519PublicKey rawPublicKey {};
};
} // namespace qln
