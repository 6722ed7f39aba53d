// A mutation loop over the two readers of outside XML: the plug-in state and the user preset file. Built
// with the sanitizers by tests/fuzz/run-fuzz.sh; a crash, an over-read or undefined behaviour stops it
// with the sanitizer's report. It also checks what must hold for every input: a state that loads saves
// back below the size limit, quickly, and every number it restores is in range.
//
//   qln-fuzz-state [iterations] [seed]

#include "processor/PluginState.h"
#include "processor/PresetManager.h"
#include "processor/UserPresets.h"

#include "../processor/LayoutProcessor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace qln;

/** Pieces hostile text is made of, spliced in at random places. */
const char* const snippets[] = { "<", ">", "/>", "</QLN>", "<!DOCTYPE QLN [<!ENTITY a \"x&a;\">]>", "&a;", "&amp;",
    "\"", "'", "=", " id=\"input\"", " value=\"1e39\"", " value=\"nan\"", "<PARAM id=\"bypass\" value=\"1\"/>",
    "<![CDATA[", "]]>", "<!--", "-->", "<?xml version=\"1.0\"?>", "\xef\xbb\xbf", "\xff\xfe", "\xc3", "\0",
    "<AB><Slot v=\"0.5,0.5\"/></AB>", ",,,,", "<Param id=\"mix\" value=\"3\"/>" };

// Makes hostile variants of a seed text from a std::mt19937 seeded once, so the same seed gives
// the same sequence of inputs.
class Mutator
{
public:
    explicit Mutator (unsigned seed) : random (seed) {}

    std::string mutate (std::string text)
    {
        // Between 1 and 6 edits per call. Each edit picks a place from 0 to the text's current
        // length, so inserts may append at the end.
        for (auto edits = 1 + below (6); edits > 0; --edits)
        {
            const auto at = below (text.size() + 1);

            switch (below (6))
            {
                // Flips one random bit of one byte. The modulo keeps the place inside the text,
                // since at may equal its length.
                case 0: if (! text.empty()) text[at % text.size()] ^= (char) (1 << below (8)); break;
                case 1: text.insert (at, snippets[below (std::size (snippets))]); break;
                // Removes up to 63 bytes; std::string::erase stops at the end of the text.
                case 2: text.erase (at, below (64)); break;
                // Cuts the text off at the chosen place, from where on the XML is unfinished.
                case 3: text.resize (at); break;
                // Copies up to 255 bytes of the text's own content elsewhere. A start equal to the
                // length gives an empty piece, so substr never throws.
                case 4: text.insert (at, text.substr (below (text.size() + 1), below (256))); break;
                // Inserts up to 1999 copies of one snippet's first character, to make long runs of
                // brackets, quotes or zero bytes.
                default: text.insert (at, below (2000), snippets[below (std::size (snippets))][0]); break;
            }
        }

        return text;
    }

    // A value from 0 to n - 1, with 0 for n == 0 so that calls on an empty text do not divide by
    // zero.
    std::size_t below (std::size_t n) { return n == 0 ? 0 : (std::size_t) (random() % n); }

private:
    std::mt19937 random;
};

// Unlike a saved block, the length here counts only the text and not the zero byte written after
// it.
juce::MemoryBlock binaryOf (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

[[noreturn]] void fail (const char* what, const std::string& input)
{
    // %.400s prints at most 400 bytes and stops at the first zero byte of the input.
    std::fprintf (stderr, "FAILED: %s\ninput (%zu bytes): %.400s\n", what, input.size(), input.c_str());
    std::exit (1); // at once: the watchdog thread is still running
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    // Defaults: 20000 iterations from seed 1.
    const auto iterations = argc > 1 ? std::atol (argv[1]) : 20000L;
    const auto seed = argc > 2 ? (unsigned) std::atol (argv[2]) : 1u;

    test::LayoutProcessor processor;
    PresetManager presets (processor.parameters);
    const auto schema = StateSchema::of (processor, presets);

    StateExtras extras;
    extras.presetName = "Vox & \"Lead\"";
    extras.slots = { presets.captureValues(), presets.captureValues() };
    juce::MemoryBlock saved;
    writePluginState (processor.parameters.copyState(), extras, saved);
    // The saved state without its 8 header bytes and its closing zero byte, reframed by binaryOf
    // for each mutation.
    const std::string stateSeed (static_cast<const char*> (saved.getData()) + 8, saved.getSize() - 9);
    const std::string presetSeed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<QLNPreset name=\"Seed\" version=\"1.1.0\">\r\n"
                                   "  <Param id=\"target\" value=\"-18.0\"/>\r\n  <Param id=\"mix\" value=\"100.0\"/>\r\n</QLNPreset>\r\n";

    // A fresh folder in the temp directory holds the preset file and is removed only after a run
    // without failure.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qln-fuzz", "");
    folder.createDirectory();
    const auto presetFile = folder.getChildFile ("fuzz.qlnpreset");

    // A reader that never returns is a finding too: after 10 s on one pair of inputs, say which and stop.
    std::atomic<long> current { 0 };
    std::string currentState; // read by the watchdog only once the loop has stood still for 10 s
    // Beside the folder, not in it, so the stalled state is written outside the folder that the
    // end of the run deletes.
    const auto stalledStateFile = folder.getSiblingFile ("qln-fuzz-stalled-state.xml");
    std::thread watchdog ([&current, &currentState, &stalledStateFile, &presetFile, seed]
    {
        // Checks once a second and ends when the main loop sets current to -1.
        for (long seen = -1, stalledSeconds = 0; current.load() >= 0; std::this_thread::sleep_for (std::chrono::seconds (1)))
        {
            const auto now = current.load();
            // Counts the checks in a row that saw the same input index; any change of index sets
            // the count back to 0.
            stalledSeconds = now == seen ? stalledSeconds + 1 : 0;
            seen = now;

            if (stalledSeconds >= 10)
            {
                // The watchdog writes the stalled state to its file; the stalled preset is already
                // on disk in presetFile, which abort leaves in place.
                stalledStateFile.replaceWithData (currentState.data(), currentState.size());
                std::fprintf (stderr, "FAILED: input %ld of seed %u has run for 10 s (the same seed repeats it); the "
                    "state is in %s, the preset in %s\n", now, seed, stalledStateFile.getFullPathName().toRawUTF8(),
                    presetFile.getFullPathName().toRawUTF8());
                std::abort();
            }
        }
    });

    Mutator mutator (seed);
    long statesLoaded = 0, presetsRead = 0;
    double slowestSeconds = 0.0;

    for (long i = 0; i < iterations; ++i)
    {
        const auto state = mutator.mutate (stateSeed);
        currentState = state;
        // Set after currentState so the watchdog, on a stall, saves the text of the index it
        // reports.
        current = i;
        const auto block = binaryOf (state);
        const auto start = std::chrono::steady_clock::now();

        if (const auto loaded = readPluginState (block.getData(), (int) block.getSize(), schema))
        {
            ++statesLoaded;
            juce::MemoryBlock again;
            writePluginState (loaded->tree, extras, again);

            // 9u << 20 is 9 MiB, 9437184 bytes.
            if (again.getSize() > (9u << 20))
                fail ("a loaded state saves back larger than any state", state);
            if (loaded->meterMode < 0 || loaded->meterMode > 2 || ! (loaded->editorScale >= 0.75f && loaded->editorScale <= 2.0f)
                || loaded->abSlot < 0 || loaded->abSlot > 1)
                fail ("a restored number is out of range", state);
            for (const auto& slot : loaded->slots)
                if (slot)
                    for (const auto value : *slot)
                        if (! (value >= 0.0f && value <= 1.0f))
                            fail ("a slot value is out of range", state);
        }

        // Each iteration also mutates the preset seed, so one timed pair is a state and a preset.
        const auto preset = mutator.mutate (presetSeed);
        presetFile.replaceWithData (preset.data(), preset.size());
        if (readUserPreset (presetFile).has_value())
            ++presetsRead;

        // Timed from before the state read to after the preset read, so the slowest pair covers
        // both readers.
        slowestSeconds = std::max (slowestSeconds,
            std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());

        if ((i + 1) % 10000 == 0)
            std::printf ("%ld inputs\n", i + 1);
    }

    // Ends the watchdog's loop; join waits at most about one more second of sleep.
    current = -1;
    watchdog.join();
    folder.deleteRecursively();
    std::printf ("%ld mutated states (%ld loaded), %ld mutated presets (%ld read); slowest pair %.3f s; no failure\n",
        iterations, statesLoaded, iterations, presetsRead, slowestSeconds);
    return 0;
}
