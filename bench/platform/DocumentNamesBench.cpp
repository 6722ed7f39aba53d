// Reading documents from outside at their byte caps, each shaped to make one read as costly as its kind
// lets it be: the update manifest's outer document (before its signature is looked at) and its signed
// inner one, the setup's install record and registry store, and a plug-in state. Some are made of as many
// new names as the reader's limits let them hold, in decreasing order (a reader that made every name into
// one of the framework's identifiers inserted each at the front of the process-wide pool's sorted array:
// seconds to minutes per read); others of one start tag of as many attributes as fit, one path of as
// many steps as fit, or as many elements as the reader takes.
//
// Every benchmark runs at a quarter, a half and the whole of its cap (the argument divides the cap), one
// read per repetition; "_min" is the least CPU time of one read. Every iteration reads a document made
// afresh while the clock is stopped, of names no earlier one of the process used, so nothing an earlier
// read left behind can make a later one cheaper.
#include "platform/RegistryStore.h"
#include "processor/QlnProcessor.h"
#include "setup/Engine.h"
#include "update/UpdateManifest.h"

#include "update/TestSigner.h"

#include "../processor/StateBlock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qln
{
namespace
{
// The readers' byte caps and element limits.
constexpr std::size_t recordCap = 1u << 20, storeCap = 1u << 20, stateCap = 8u << 20;
constexpr int recordElements = 16384, storeElements = 16384;

/** The benchmark's share of a cap: the whole cap divided by its argument. */
std::size_t shareOf (const benchmark::State& state, std::size_t cap) { return cap / (std::size_t) state.range (0); }

/** A whole-number count scaled the same way. */
int shareOf (const benchmark::State& state, int count) { return count / (int) state.range (0); }

/** The `index`-th of `count` names of one document: a stem of letters that no other document uses, then
    the index counted down in five digits (six from 100,000 names on), so the document's names decrease in the order
   they come; padded with 'x' to `length` characters. */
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
        std::snprintf (digits, sizeof (digits), "%0*d", count > 100000 ? 6 : 5, count - 1 - index);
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

// The outer document: 63 objects of 1,023 new keys each, just under 1 MiB, refused ("not an update
// manifest") only after the whole text is read, since JSON lets "format" come last.
void ManifestOuterOfNewKeys (benchmark::State& state)
{
    const TestSigner signer;
    std::size_t bytes = 0;

    for (auto _ : state)
    {
        const auto text =
            untimed (state, [&] { return manyKeyedObjects (nextDocumentNumber(), shareOf (state, 63), 1023, 10); });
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
                const auto inner = manyKeyedObjects (nextDocumentNumber(), shareOf (state, 63), 1023, 7);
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

/** One element named `tag`, with as many attributes as fit in `bytes`: new names of `nameLength`
    characters, or the one name `repeated` again and again when given. */
std::string oneTagOfAttributes (int documentNumber, const std::string& tag, std::size_t bytes, std::size_t nameLength,
    const std::string& repeated = {})
{
    const auto length = repeated.empty() ? nameLength : repeated.size();
    const auto count = (int) ((bytes - tag.size() - 3) / (length + 4)); // ' name=""'
    const DecreasingNames names (documentNumber, count, length);
    auto text = joined ({ "<", tag });
    text.reserve (bytes);

    for (int a = 0; a < count; ++a)
        text += joined ({ " ", repeated.empty() ? names (a) : repeated, "=\"\"" });

    return text + "/>";
}

/** As many copies of `element` as fit in `bytes` between `head` and `tail`, each preceded by the text
    `prefix` makes of its index. */
template <typename Prefix>
std::string filledWith (std::size_t bytes, const std::string& head, const std::string& tail, std::size_t prefixLength,
    Prefix&& prefix, const std::string& element)
{
    const auto count = (int) ((bytes - head.size() - tail.size()) / (prefixLength + element.size()));
    auto text = head;
    text.reserve (bytes);

    for (int i = 0; i < count; ++i)
        text += joined ({ prefix (i, count), element });

    return text + tail;
}

/** A scratch folder of its own for one benchmark, removed with it. */
struct ScratchFolder
{
    explicit ScratchFolder (const char* name)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, ""))
    {
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    const juce::File folder;
};

/** A setup engine in a scratch test root whose registry store holds an ordinary installation. */
struct ScratchInstallation
{
    explicit ScratchInstallation (const char* name)
        : scratch (name)
        , engine (scratch.folder)
    {
        const auto options = engine.defaultOptions();
        options.appDir.createDirectory();
        options.vst3Dir.createDirectory();
        engine.writeRegistry (options, 123456);
    }

    /** Makes the text of the installation's record with `make` while the clock stops, and writes it. */
    template <typename Make>
    void writeRecord (benchmark::State& state, Make&& make) const
    {
        untimed (state,
            [&]
            {
                const auto text = make();
                return record.replaceWithData (text.data(), text.size());
            });
    }

    const ScratchFolder scratch;
    setup::Engine engine;
    const juce::File record = setup::Engine::manifestFile (engine.defaultOptions().appDir);
};

/** Reads install records through Engine::readInstalled, one per iteration; `make` makes each record's
    text while the clock stops. The record must come back with `expectedFiles` program files, or the
    benchmark fails. */
template <typename Make>
void readRecords (benchmark::State& state, Make&& make, int expectedFiles = 0)
{
    const ScratchInstallation installation ("qln-bench-record");

    for (auto _ : state)
    {
        installation.writeRecord (state, make);
        const auto info = installation.engine.readInstalled();

        if (info.appFiles.size() != expectedFiles)
            state.SkipWithError ("the record was not read as it should be");
    }

    state.counters["bytes"] = (double) installation.record.getSize();
}

// The install record: as many "File" elements of 16 new attribute names as fit (1,436).
void InstallRecordOfNewAttributes (benchmark::State& state)
{
    readRecords (state,
        [&]
        {
            return manyAttributedElements (
                nextDocumentNumber(), "norvoInstall", "File", shareOf (state, (int) (recordCap / 730)), 16, 40);
        });
}

// The install record: one "File" whose path is "a/a/a/...", half a million steps.
void InstallRecordOfOneLongPath (benchmark::State& state)
{
    readRecords (state,
        [&]
        {
            return filledWith (
                shareOf (state, recordCap), R"(<norvoInstall><File root="app" path=")", R"(a"/></norvoInstall>)", 0,
                [] (int, int) { return std::string(); }, "a/");
        });
}

// The install record: a root of 54,000 new attribute names.
void InstallRecordOfOneTagOfNewNames (benchmark::State& state)
{
    readRecords (state,
        [&] { return oneTagOfAttributes (nextDocumentNumber(), "norvoInstall", shareOf (state, recordCap), 15); });
}

// The install record: 9,000 elements of new names below the root, each carrying all nine attribute names
// the record knows.
void InstallRecordOfUnknownElements (benchmark::State& state)
{
    readRecords (state,
        [&]
        {
            const DecreasingNames names (nextDocumentNumber(), 100000, 10);
            return filledWith (
                shareOf (state, recordCap), "<norvoInstall>", "</norvoInstall>", 11,
                [&names] (int i, int) {
                    return joined ({ "<", names (i) });
                },
                R"( product="p" version="1" appDir="/a" vst3Dir="/v" standalone="1" startMenu="1" desktop="0")"
                R"( root="app" path="x"/>)");
        });
}

// The install record as the reader takes it, at its limits: 16,383 "File" elements whose paths of eight
// steps fill the byte cap, every one of them read and checked.
void InstallRecordOfManyFiles (benchmark::State& state)
{
    const auto count = shareOf (state, recordElements - 1);
    const std::string head = "<norvoInstall>", tail = "</norvoInstall>", element = R"(<File root="app" path=")";
    const auto pathLength =
        (shareOf (state, recordCap) - head.size() - tail.size()) / (std::size_t) count - element.size() - 3;
    std::string path = "d";
    while (path.size() < pathLength)
        path += path.size() % 5 == 0 ? "/" : "x";

    readRecords (
        state,
        [&]
        {
            auto text = head;
            for (int e = 0; e < count; ++e)
                text += joined ({ element, path, "\"/>" });
            return text + tail;
        },
        count);
}

/** `count` "Value" elements named "v100000" and on, each of `data`: a registry store's filling. */
std::string manyValues (int count, const std::string& data)
{
    std::string text;
    for (int v = 0; v < count; ++v)
        text +=
            joined ({ R"(<Value name="v)", std::to_string (100000 + v), R"(" type="REG_SZ" data=")", data, "\"/>" });
    return text;
}

/** Reads registry stores through RegistryStore::getValue, one per iteration; `make` makes each store's text
    while the clock stops. The value looked up must be found, or not, as `expectFound` says. */
template <typename Make>
void readStores (benchmark::State& state, const juce::String& valuePath, bool expectFound, Make&& make)
{
    const ScratchFolder scratch ("qln-bench-store");
    const auto file = scratch.folder.getChildFile ("registry.xml");
    const RegistryStore store (file);

    for (auto _ : state)
    {
        untimed (state,
            [&]
            {
                const auto text = make();
                return file.replaceWithData (text.data(), text.size());
            });

        if (store.getValue (valuePath).isNotEmpty() != expectFound)
            state.SkipWithError ("the store was not read as it should be");
    }

    state.counters["bytes"] = (double) file.getSize();
}

const juce::String installDirValue = "HKEY_LOCAL_MACHINE\\Software\\norvo\\norvo Quillon\\InstallDir";

// The registry store: as many "Value" elements of 8 new attribute names as fit (2,700).
void RegistryStoreOfNewAttributes (benchmark::State& state)
{
    readStores (state, installDirValue, false,
        [&]
        {
            return manyAttributedElements (
                nextDocumentNumber(), "RegistryStore", "Value", shareOf (state, (int) (storeCap / 388)), 8, 40);
        });
}

// The registry store: a root of 77,000 new attribute names.
void RegistryStoreOfOneTagOfNewNames (benchmark::State& state)
{
    readStores (state, installDirValue, false,
        [&] { return oneTagOfAttributes (nextDocumentNumber(), "RegistryStore", shareOf (state, storeCap), 9); });
}

// The registry store as the reader takes it, at its limits: one key of 16,382 values whose data fill the
// byte cap; the value looked up is the last.
void RegistryStoreOfManyValues (benchmark::State& state)
{
    const auto count = shareOf (state, storeElements - 2);
    const auto data = std::string ((shareOf (state, storeCap) - 100) / (std::size_t) count - 45, 'x');
    const auto last = "HKEY_LOCAL_MACHINE\\Software\\norvo\\norvo Quillon\\v" + juce::String (100000 + count - 1);

    readStores (state, last, true,
        [&]
        {
            return joined ({ R"(<RegistryStore><Key path="HKEY_LOCAL_MACHINE\Software\norvo\norvo Quillon">)",
                manyValues (count, data), "</Key></RegistryStore>" });
        });
}

// Engine::readInstalled with both of its documents at their caps: a registry store of an ordinary
// installation filled up with 16,000 more values, and the costliest record above (1,436 "File" elements of
// 16 new attribute names). The store is read as often as readInstalled reads it.
void InstalledInfoOfFullDocuments (benchmark::State& state)
{
    const ScratchInstallation installation ("qln-bench-installed");
    const auto storeFile = installation.engine.registry().getFile();
    {
        const auto ordinary = storeFile.loadFileAsString().toStdString();
        const auto count = shareOf (state, storeElements - 384);
        const auto bytes = shareOf (state, storeCap) - ordinary.size() - 100;
        const auto filler = joined ({ R"(<Key path="HKEY_LOCAL_MACHINE\Software\filler">)",
            manyValues (count, std::string (bytes / (std::size_t) count - 45, 'x')), "</Key></RegistryStore>" });
        storeFile.replaceWithText (juce::String (ordinary).replace ("</RegistryStore>", filler));
    }

    for (auto _ : state)
    {
        installation.writeRecord (state,
            [&]
            {
                return manyAttributedElements (
                    nextDocumentNumber(), "norvoInstall", "File", shareOf (state, (int) (recordCap / 730)), 16, 40);
            });

        if (! installation.engine.readInstalled().found)
            state.SkipWithError ("the store was not read");
    }

    state.counters["bytes"] = (double) (installation.record.getSize() + storeFile.getSize());
}

/** Loads plug-in states through QlnProcessor::setStateInformation (the whole load), one per iteration;
    `make` makes each state's XML text while the clock stops. */
template <typename Make>
void loadStates (benchmark::State& state, Make&& make)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    QlnProcessor processor;
    std::size_t bytes = 0;

    for (auto _ : state)
    {
        const auto block = untimed (state, [&] { return bench::stateBlock (make()); });
        bytes = block.getSize();
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    state.counters["bytes"] = (double) bytes;
}

// A plug-in state: 255 "PARAM" elements of 64 new attribute names of 500 characters each.
void StateOfNewAttributes (benchmark::State& state)
{
    loadStates (state,
        [&] { return manyAttributedElements (nextDocumentNumber(), "QLN", "PARAM", shareOf (state, 255), 64, 500); });
}

// A plug-in state: a root of 369,000 new attribute names.
void StateOfOneTagOfNewNames (benchmark::State& state)
{
    loadStates (state, [&] { return oneTagOfAttributes (nextDocumentNumber(), "QLN", shareOf (state, stateCap), 18); });
}

// A plug-in state: a root of one known attribute name, "v", 1.68 million times.
void StateOfOneRepeatedName (benchmark::State& state)
{
    loadStates (state, [&] { return oneTagOfAttributes (0, "QLN", shareOf (state, stateCap), 0, "v"); });
}

double minimum (const std::vector<double>& values) { return *std::min_element (values.begin(), values.end()); }
} // namespace

#define QLN_CAP_BENCHMARK(name)                                                                                        \
    BENCHMARK (name)                                                                                                   \
        ->Arg (4)                                                                                                      \
        ->Arg (2)                                                                                                      \
        ->Arg (1)                                                                                                      \
        ->Unit (benchmark::kMillisecond)                                                                               \
        ->Iterations (1)                                                                                               \
        ->Repetitions (9)                                                                                              \
        ->ComputeStatistics ("min", minimum)

QLN_CAP_BENCHMARK (ManifestOuterOfNewKeys);
QLN_CAP_BENCHMARK (ManifestSignedInnerOfNewKeys);
QLN_CAP_BENCHMARK (InstallRecordOfNewAttributes);
QLN_CAP_BENCHMARK (InstallRecordOfOneLongPath);
QLN_CAP_BENCHMARK (InstallRecordOfOneTagOfNewNames);
QLN_CAP_BENCHMARK (InstallRecordOfUnknownElements);
QLN_CAP_BENCHMARK (InstallRecordOfManyFiles);
QLN_CAP_BENCHMARK (RegistryStoreOfNewAttributes);
QLN_CAP_BENCHMARK (RegistryStoreOfOneTagOfNewNames);
QLN_CAP_BENCHMARK (RegistryStoreOfManyValues);
QLN_CAP_BENCHMARK (InstalledInfoOfFullDocuments);
QLN_CAP_BENCHMARK (StateOfNewAttributes);
QLN_CAP_BENCHMARK (StateOfOneTagOfNewNames);
QLN_CAP_BENCHMARK (StateOfOneRepeatedName);
} // namespace qln
