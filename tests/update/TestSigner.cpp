#include "TestSigner.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>

namespace qln
{
namespace
{
struct DigestContextDeleter
{
    void operator() (EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free (context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

/** Test setup that cannot fail on a working system; stop loudly if it does. */
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "OpenSSL failed: %s\n", what);
        std::abort();
    }
}
} // namespace

void TestSigner::KeyDeleter::operator() (void* key) const noexcept { EVP_PKEY_free (static_cast<EVP_PKEY*> (key)); }

TestSigner::TestSigner()
{
    EVP_PKEY* generated = nullptr;
    auto* context = EVP_PKEY_CTX_new_id (EVP_PKEY_ED25519, nullptr);
    require (context != nullptr && EVP_PKEY_keygen_init (context) == 1 && EVP_PKEY_keygen (context, &generated) == 1,
        "Ed25519 key generation");
    EVP_PKEY_CTX_free (context);
    keyPair.reset (generated);

    auto publicBytes = rawPublicKey.size();
    require (EVP_PKEY_get_raw_public_key (generated, rawPublicKey.data(), &publicBytes) == 1
                 && publicBytes == rawPublicKey.size(),
        "raw public key");
}

TestSigner::~TestSigner() = default;

juce::String TestSigner::publicKeyText() const
{
    unsigned char* der = nullptr;
    const auto derBytes = i2d_PUBKEY (static_cast<EVP_PKEY*> (keyPair.get()), &der);
    require (derBytes > 0, "public key DER");
    const auto text = juce::Base64::toBase64 (der, (size_t) derBytes);
    OPENSSL_free (der);
    return text;
}

std::array<std::uint8_t, ed25519SignatureBytes> TestSigner::sign (const void* message, std::size_t messageBytes) const
{
    std::array<std::uint8_t, ed25519SignatureBytes> signature {};
    auto signatureBytes = signature.size();
    const unsigned char noMessage = 0; // OpenSSL wants a pointer even for an empty message
    DigestContext context (EVP_MD_CTX_new());
    require (
        context != nullptr
            && EVP_DigestSignInit (context.get(), nullptr, nullptr, nullptr, static_cast<EVP_PKEY*> (keyPair.get()))
                   == 1
            && EVP_DigestSign (context.get(), signature.data(), &signatureBytes,
                   messageBytes > 0 ? static_cast<const unsigned char*> (message) : &noMessage, messageBytes)
                   == 1
            && signatureBytes == signature.size(),
        "signing");
    return signature;
}

std::array<std::uint8_t, ed25519SignatureBytes> TestSigner::sign (const juce::String& text) const
{
    return sign (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool TestSigner::openSslVerifies (const void* signature, std::size_t signatureBytes, const void* message,
    std::size_t messageBytes, const Ed25519PublicKey& key)
{
    std::unique_ptr<EVP_PKEY, decltype (&EVP_PKEY_free)> publicKey (
        EVP_PKEY_new_raw_public_key (EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);

    if (publicKey == nullptr)
        return false;

    const unsigned char noMessage = 0;
    DigestContext context (EVP_MD_CTX_new());
    require (context != nullptr, "verify context");

    return EVP_DigestVerifyInit (context.get(), nullptr, nullptr, nullptr, publicKey.get()) == 1
           && EVP_DigestVerify (context.get(), static_cast<const unsigned char*> (signature), signatureBytes,
                  messageBytes > 0 ? static_cast<const unsigned char*> (message) : &noMessage, messageBytes)
                  == 1;
}
} // namespace qln
