#pragma once

#include "TestSigner.h"
#include "update/UpdateManifest.h"

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

namespace qln::test
{
/** A JSON object with these members, in this order. */
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members);

/** The manifest text a publisher would serve for `release`: the "releases" layout signed by `signer`.
    Shared by the tests and the update benchmark, which must offer the manager the same document. */
juce::String signedManifest (const TestSigner& signer, const ReleaseInfo& release);

/** SHA-256 of `bytes` through OpenSSL, as 64 lower-case hexadecimal digits: the publisher's digest,
    computed apart from the product's own hashing. */
juce::String sha256Hex (const juce::MemoryBlock& bytes);
} // namespace qln::test
