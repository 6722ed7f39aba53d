// The mutation loop over every reader of outside documents, one target per run:
//
//   qln-fuzz <state|preset|record|registry|updates|manifest> [iterations] [seed] [seconds]
//
// iterations 0 runs until `seconds` have passed (0: no time limit). Prints the figures at the end.

#include "FuzzTargets.h"

#include <juce_events/juce_events.h>

#include <cstring>
#include <optional>
#include <string>

// Runs one fuzz target, chosen by the first argument, through runLoop and prints its figures. The
// JUCE runtime is started first, and a fresh, uniquely named temporary folder is made for the
// targets that take one; it is removed on both the usage path and after the loop. Arguments
// default to 20000 iterations, seed 1 and no time limit, and std::atol turns a non-numeric count
// into 0, which runLoop reads as no count limit. An unknown or missing name prints the usage and
// returns 2. A finished loop prints the summary line and returns 0.
int main (int argc, char** argv)
{
    using namespace qln::fuzz;

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qln-fuzz", "");
    folder.createDirectory();

    const char* const name = argc > 1 ? argv[1] : "";
    const auto iterations = argc > 2 ? std::atol (argv[2]) : 20000L;
    const auto seed = argc > 3 ? (unsigned) std::atol (argv[3]) : 1u;
    const auto seconds = argc > 4 ? std::atof (argv[4]) : 0.0;

    const auto makeTarget = [&folder] (const std::string& wanted) -> std::optional<Target>
    {
        if (wanted == "state")
            return stateTarget();
        if (wanted == "preset")
            return presetTarget (folder);
        if (wanted == "record")
            return installRecordTarget (folder);
        if (wanted == "registry")
            return registryStoreTarget (folder);
        if (wanted == "updates")
            return updateStateTarget (folder);
        if (wanted == "manifest")
            return manifestTarget();
        return std::nullopt;
    };

    const auto target = makeTarget (name);

    if (! target.has_value())
    {
        std::fprintf (
            stderr, "usage: qln-fuzz <state|preset|record|registry|updates|manifest> [iterations] [seed] [seconds]\n");
        folder.deleteRecursively();
        return 2;
    }

    const auto figures = runLoop (*target, iterations, seed, seconds);
    folder.deleteRecursively();
    std::printf ("%s: %ld mutated inputs (%ld accepted), seed %u; slowest input %.3f s; no failure\n", name,
        figures.inputs, figures.accepted, seed, figures.slowestSeconds);
    return 0;
}
