// The update state file "updates.json" and both documents of the update manifest.

#include "FuzzTargets.h"

#include "update/UpdateManager.h"
#include "update/UpdateManifest.h"

#include "../update/TestSigner.h"

#include <memory>

namespace qln::fuzz
{
namespace
{
juce::var releaseObject()
{
    // Wrapping the new object in a var at once gives it a reference count, so it lives as long as
    // the returned var.
    auto* release = new juce::DynamicObject();
    juce::var result (release);
    release->setProperty ("version", "1.2.0");
    release->setProperty ("released", "2025-03-14T09:00:00Z");
    release->setProperty (
        "notes", juce::String (juce::CharPointer_UTF8 ("Faster LEARN \xf0\x9f\x8e\x9a \"quoted\"\n")));
    release->setProperty ("file", "norvo Quillon Setup 1.2.0.exe");
    release->setProperty ("url", "https://updates.example.com/quillon/setup-1.2.0.exe");
    release->setProperty ("size", 48123456);
    // 32 repeats of "ab" give the 64 characters that manifestTarget demands of every accepted
    // sha256.
    release->setProperty ("sha256", juce::String::repeatedString ("ab", 32));
    return result;
}

/** The inner document in both layouts the reader knows. */
std::vector<std::string> innerDocuments()
{
    auto* platforms = new juce::DynamicObject();
    const juce::var platformsValue (platforms);
    // The same platforms object serves both layouts below.
    platforms->setProperty ("win-x64", releaseObject());

    auto* releases = new juce::DynamicObject();
    const juce::var releasesValue (releases);
    releases->setProperty ("app", "quillon");
    releases->setProperty ("releases", platformsValue);

    auto* flat = new juce::DynamicObject();
    const juce::var flatValue (flat);
    flat->setProperty ("app", "quillon");
    flat->setProperty ("version", "1.2.0");
    flat->setProperty ("platforms", platformsValue);

    // The first layout lists releases by platform and is written on one line; the second puts the
    // version at the top with a platforms object and is written across lines.
    return { juce::JSON::toString (releasesValue, true).toStdString(),
        juce::JSON::toString (flatValue, false).toStdString() };
}

/** The outer document around `inner`, signed by `signer`. */
std::string manifestAround (const std::string& inner, const TestSigner& signer)
{
    // The signature covers the inner bytes exactly as they are later placed in the signed field.
    const auto signature = signer.sign (inner.data(), inner.size());
    auto* outer = new juce::DynamicObject();
    const juce::var outerValue (outer);
    outer->setProperty ("format", "norvo-update-1");
    outer->setProperty ("signed", juce::String::fromUTF8 (inner.data(), (int) inner.size()));
    outer->setProperty ("signature", juce::Base64::toBase64 (signature.data(), signature.size()));
    return juce::JSON::toString (outerValue, true).toStdString();
}
} // namespace

Target updateStateTarget (const juce::File& folder)
{
    const auto stateFile = folder.getChildFile ("updates").getChildFile ("updates.json");
    stateFile.getParentDirectory().createDirectory();

    UpdateManager::Config config;
    config.stateFile = stateFile;
    config.currentVersion = "1.1.0";
    auto manager = std::make_shared<UpdateManager> (std::move (config));

    // Written as the manager writes it: the framework's JSON writer, CR LF line ends.
    const auto seeds = []
    {
        auto* object = new juce::DynamicObject();
        const juce::var document (object);
        object->setProperty ("skippedUpdate", "1.2.0");
        // On several lines, with each line end made CR LF.
        return std::vector<std::string> { juce::JSON::toString (document, false).replace ("\n", "\r\n").toStdString() };
    };

    const auto run = [manager, stateFile] (const std::string& input)
    {
        stateFile.replaceWithData (input.data(), input.size());
        const auto skipped = manager->getSkippedVersion();

        // A skipped version must come from the file's own text, so its UTF-8 form cannot be longer
        // than the input.
        if (skipped.getNumBytesAsUTF8() > input.size())
            fail ("the skipped version is longer than the file", input);

        return skipped.isNotEmpty();
    };

    return { "updates", &jsonPieces, seeds, run };
}

Target manifestTarget()
{
    auto signer = std::make_shared<TestSigner>();
    // Both inner documents are built once and shared by every call of seeds.
    auto inners = std::make_shared<std::vector<std::string>> (innerDocuments());

    // Half the seeds are whole manifests (the outer document mutated, the signature then rarely holds);
    // the other half are inner documents, mutated and signed anew, so the inner reader sees them too.
    const auto seeds = [signer, inners]
    {
        std::vector<std::string> all;
        for (const auto& inner : *inners)
        {
            all.push_back (manifestAround (inner, *signer));
            all.push_back ("inner:" + inner);
        }
        return all;
    };

    const auto run = [signer] (const std::string& input)
    {
        // Tests whether the input starts with "inner:", which marks an inner document to be signed
        // anew.
        const auto isInner = input.rfind ("inner:", 0) == 0;
        // Drops the 6-character prefix and wraps the rest in a valid signature, so the parser's
        // checks after the signature see the mutated inner text.
        const auto text = isInner ? manifestAround (input.substr (6), *signer) : input;

        juce::String error;
        const auto release = parseUpdateManifest (text.data(), text.size(), signer->publicKey(), error);

        // Exactly one of the two must hold: a release with an empty error, or no release with an
        // error message.
        if (release.has_value() != error.isEmpty())
            fail ("a manifest gave a release and an error, or neither", input);

        // An accepted release needs a positive size, a 64-character sha256 and a version.
        if (release.has_value() && (release->size <= 0 || release->sha256.length() != 64 || release->version.isEmpty()))
            fail ("an accepted release is incomplete", input);

        return release.has_value();
    };

    return { "manifest", &jsonPieces, seeds, run };
}
} // namespace qln::fuzz
