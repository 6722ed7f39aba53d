// Reading documents from outside at their size caps, each made of as many names as its reader's limits
// let it hold, all of them new and in decreasing order: the update manifest's outer document (before its
// signature is looked at) and its signed inner one, the setup's install record and registry store, and a
// plug-in state. A reader that makes every name of a document into one of the framework's identifiers
// inserts each at the front of the process-wide pool's sorted array: seconds to minutes per read.
//
// Every iteration reads a document of names no earlier one of the process used (made while the clock is
// stopped), so a name pooled by one read cannot make a later one cheaper.
#include "platform/RegistryStore.h"
#include "processor/QlnProcessor.h"
#include "setup/Engine.h"
#include "update/UpdateManifest.h"

#include "update/TestSigner.h"

#include "../processor/StateBlock.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qln
{
namespace
{
/** The `index`-th of `count` names of one document: a stem of letters that no other document uses, then
    the index counted down in five digits, so the document's names decrease in the order they come;
    padded with 'x' to `length` characters. */
class DecreasingNames
{
public:
    DecreasingNames (int documentNumber, int countToMake, std::size_t lengthOfEach)
        : count (countToMake)
        , length (lengthOfEach)
    {
        for (int n = documentNumber; stem.size() < 2 || n > 0; n /= 26)
            stem += (char) ('a' + n % 26);
    }

    std::string operator() (int index) const
    {
        char digits[16];
        std::snprintf (digits, sizeof (digits), "%05d", count - 1 - index);
        auto name = stem + digits;
        if (name.size() < length)
            name.append (length - name.size(), 'x');
        return name;
    }

private:
    std::string stem;
    int count;
    std::size_t length;
};

/** A number no other document of this process had: the pool outlives each benchmark, so names must not
    repeat across benchmarks either. */
int nextDocumentNumber()
{
    static int next = 0;
    return next++;
}

/** Makes a document while the benchmark's clock is stopped. */
template <typename Make>
auto untimed (benchmark::State& state, Make&& make)
{
    state.PauseTiming();
    auto document = make();
    state.ResumeTiming();
    return document;
}

/** `pieces` joined, by appending: GCC 12 warns wrongly about "text" + std::string (PR 105651). */
std::string joined (std::initializer_list<std::string_view> pieces)
{
    std::string text;
    for (const auto piece : pieces)
        text += piece;
    return text;
}

/** A JSON object of `objects` members, each an object of `keys` members whose keys are all new. */
std::string manyKeyedObjects (int documentNumber, int objects, int keys, std::size_t keyLength)
{
    const DecreasingNames names (documentNumber, objects * (keys + 1), keyLength);
    std::string text = "{";
    int next = 0;

    for (int o = 0; o < objects; ++o)
    {
        text += joined ({ o == 0 ? "\"" : ",\"", names (next++), "\":{" });
        for (int k = 0; k < keys; ++k)
            text += joined ({ k == 0 ? "\"" : ",\"", names (next++), "\":0" });
        text += "}";
    }

    return text + "}";
}

/** `text` as a JSON string. */
std::string quotedJson (const std::string& text)
{
    std::string quoted = "\"";
    for (const auto c : text)
    {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// The outer document: 63 objects of 1,023 new keys each, just under 1 MiB, refused ("not an update manifest") only
// after the whole text is read, since JSON lets "format" come last.
void ManifestOuterOfNewKeys (benchmark::State& state)
{
    const TestSigner signer;
    std::size_t bytes = 0;

    for (auto _ : state)
    {
        const auto text = untimed (state, [&] { return manyKeyedObjects (nextDocumentNumber(), 63, 1023, 10); });
        bytes = text.size();
        juce::String error;
        benchmark::DoNotOptimize (parseUpdateManifest (text.data(), text.size(), signer.publicKey(), error));
    }

    state.counters["bytes"] = (double) bytes;
}

// The same junk as the signed inner document of a valid outer one: the signature holds, then the inner
// document is read (and has no "app").
void ManifestSignedInnerOfNewKeys (benchmark::State& state)
{
    const TestSigner signer;
    std::size_t bytes = 0;

    for (auto _ : state)
    {
        const auto text = untimed (state,
            [&]
            {
                const auto inner = manyKeyedObjects (nextDocumentNumber(), 63, 1023, 7);
                const auto signature = signer.sign (inner.data(), inner.size());
                return joined ({ R"({"format":"norvo-update-1","signed":)", quotedJson (inner), R"(,"signature":")",
                    juce::Base64::toBase64 (signature.data(), signature.size()).toStdString(), R"("})" });
            });
        bytes = text.size();
        juce::String error;
        benchmark::DoNotOptimize (parseUpdateManifest (text.data(), text.size(), signer.publicKey(), error));
    }

    state.counters["bytes"] = (double) bytes;
}

/** `elements` elements named `tag` below a root named `root`, each with `attributes` new attribute names. */
std::string manyAttributedElements (int documentNumber, const std::string& root, const std::string& tag, int elements,
    int attributes, std::size_t nameLength)
{
    const DecreasingNames names (documentNumber, elements * attributes, nameLength);
    auto text = joined ({ "<", root, ">" });
    int next = 0;

    for (int e = 0; e < elements; ++e)
    {
        text += joined ({ "<", tag });
        for (int a = 0; a < attributes; ++a)
            text += joined ({ " ", names (next++), "=\"1\"" });
        text += "/>";
    }

    return text + joined ({ "</", root, ">" });
}

// The install record: 5,750 "File" elements of 16 new attribute names each, 4 MiB, through
// Engine::readInstalled (which also reads the registry store three times).
void InstallRecordOfNewAttributes (benchmark::State& state)
{
    const juce::File folder (
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qln-bench-record", ""));
    {
        setup::Engine engine (folder);
        auto options = engine.defaultOptions();
        options.appDir.createDirectory();
        options.vst3Dir.createDirectory();
        engine.writeRegistry (options, 123456);
        const auto record = setup::Engine::manifestFile (options.appDir);

        for (auto _ : state)
        {
            untimed (state,
                [&]
                {
                    const auto text =
                        manyAttributedElements (nextDocumentNumber(), "norvoInstall", "File", 5750, 16, 40);
                    return record.replaceWithData (text.data(), text.size());
                });
            benchmark::DoNotOptimize (engine.readInstalled());
        }

        state.counters["bytes"] = (double) record.getSize();
    }
    folder.deleteRecursively();
}

// The registry store: the same with 8 attributes on each "Value", 4 MiB, one RegistryStore::getValue.
void RegistryStoreOfNewAttributes (benchmark::State& state)
{
    const juce::File folder (
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qln-bench-store", ""));
    folder.createDirectory();
    const auto file = folder.getChildFile ("registry.xml");
    const RegistryStore store (file);

    for (auto _ : state)
    {
        untimed (state,
            [&]
            {
                const auto text = manyAttributedElements (nextDocumentNumber(), "RegistryStore", "Value", 11000, 8, 40);
                return file.replaceWithData (text.data(), text.size());
            });
        benchmark::DoNotOptimize (store.getValue ("HKEY_LOCAL_MACHINE\\Software\\norvo\\norvo Quillon\\InstallDir"));
    }

    state.counters["bytes"] = (double) file.getSize();
    folder.deleteRecursively();
}

// A plug-in state: 255 "PARAM" elements of 64 new attribute names of 500 characters each, 8 MiB, through
// QlnProcessor::setStateInformation (the whole load).
void StateOfNewAttributes (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    QlnProcessor processor;
    std::size_t bytes = 0;

    for (auto _ : state)
    {
        const auto block = untimed (state,
            [&] {
                return bench::stateBlock (manyAttributedElements (nextDocumentNumber(), "QLN", "PARAM", 255, 64, 500));
            });
        bytes = block.getSize();
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    state.counters["bytes"] = (double) bytes;
}
} // namespace

BENCHMARK (ManifestOuterOfNewKeys)->Unit (benchmark::kMillisecond);
BENCHMARK (ManifestSignedInnerOfNewKeys)->Unit (benchmark::kMillisecond);
BENCHMARK (InstallRecordOfNewAttributes)->Unit (benchmark::kMillisecond);
BENCHMARK (RegistryStoreOfNewAttributes)->Unit (benchmark::kMillisecond);
BENCHMARK (StateOfNewAttributes)->Unit (benchmark::kMillisecond);
} // namespace qln
