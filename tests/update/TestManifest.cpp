#include "TestManifest.h"

#include <openssl/sha.h>

namespace qln::test
{
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    juce::var result (o);

    for (const auto& [key, value] : members)
        o->setProperty (key, value);

    return result;
}

juce::String signedManifest (const TestSigner& signer, const ReleaseInfo& release)
{
    const auto inner = object ({ { "app", "quillon" },
        { "releases",
            object ({ { "win-x64", object ({ { "version", release.version }, { "released", release.released },
                                       { "notes", release.notes }, { "file", release.file }, { "url", release.url },
                                       { "size", release.size }, { "sha256", release.sha256 } }) } }) } });
    const auto signedText = juce::JSON::toString (inner, true);
    const auto signature = signer.sign (signedText);
    const auto outer = object ({ { "format", "norvo-update-1" }, { "signed", signedText },
        { "signature", juce::Base64::toBase64 (signature.data(), signature.size()) } });
    return juce::JSON::toString (outer, false);
}

juce::String sha256Hex (const juce::MemoryBlock& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256 (static_cast<const unsigned char*> (bytes.getData()), bytes.getSize(), digest);
    return juce::String::toHexString (digest, SHA256_DIGEST_LENGTH, 0);
}
} // namespace qln::test
