// Reading documents at their size caps made of one escaped character after another: the plug-in state
// (8 MiB, the preset name) and a user preset file (1 MiB, the name), alone and as one of the files a
// preset list reads. A reader that grows its text one character at a time takes minutes here.
#include "processor/PresetManager.h"
#include "processor/QlnProcessor.h"
#include "processor/UserPresets.h"

#include "StateBlock.h"

#include <benchmark/benchmark.h>

#include <string>

namespace qln
{
namespace
{
std::string escapedRun (std::size_t bytes)
{
    std::string run;
    run.reserve (bytes);
    while (run.size() + 5 <= bytes)
        run += "&amp;";
    return run;
}

void StateOfEscapedText (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    QlnProcessor processor;
    const auto block = bench::stateBlock ("<QLN presetName=\"" + escapedRun ((8u << 20) - 64) + "\"></QLN>");

    for (auto _ : state)
        processor.setStateInformation (block.getData(), (int) block.getSize());

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) block.getSize());
}

/** A temporary folder holding the escaped preset file beside twelve ordinary ones. */
struct PresetFolder
{
    PresetFolder()
    {
        folder.createDirectory();
        const auto run = escapedRun ((std::size_t) userPresetFormat::maxFileBytes - 64);
        escapedFile.replaceWithText ("<QLNPreset name=\"" + juce::String (run) + "\"/>");
        for (int i = 0; i < 12; ++i)
            folder.getChildFile ("Vocal " + juce::String (i) + ".qlnpreset")
                .replaceWithText ("<QLNPreset name=\"Vocal " + juce::String (i) + "\"/>");
    }
    ~PresetFolder() { folder.deleteRecursively(); }

    const juce::File folder {
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qln-escaped-presets", "")
    };
    const juce::File escapedFile = folder.getChildFile ("escaped.qlnpreset");
};

void PresetFileOfEscapedText (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    PresetFolder presets;

    for (auto _ : state)
        benchmark::DoNotOptimize (readUserPreset (presets.escapedFile));

    state.SetBytesProcessed ((int64_t) state.iterations() * presets.escapedFile.getSize());
}

void PresetListWithAnEscapedFile (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    PresetFolder presets;

    for (auto _ : state)
        benchmark::DoNotOptimize (PresetManager::listPresets (presets.folder));
}
} // namespace

BENCHMARK (StateOfEscapedText)->Unit (benchmark::kMillisecond);
BENCHMARK (PresetFileOfEscapedText)->Unit (benchmark::kMillisecond);
BENCHMARK (PresetListWithAnEscapedFile)->Unit (benchmark::kMillisecond);
} // namespace qln
