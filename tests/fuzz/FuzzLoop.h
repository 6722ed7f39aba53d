#pragma once

// The project's own mutation loop, shared by every reader's target: a seed the program wrote itself, a few
// random edits built from pieces hostile text is made of, the reader, and the checks that must hold for
// every input. Built with the sanitizers by tests/fuzz/run-fuzz.sh: a crash, an over-read or undefined
// behaviour stops the run with the sanitizer's report; a failed check or a reader that does not return
// within 10 s stops it with the input.

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace qln::fuzz
{
/** Pieces of hostile XML, spliced in at random places. */
inline const std::vector<std::string> xmlPieces { "<", ">", "/>", "</", "=", "\"", "'", " ",
    "<!DOCTYPE a [<!ENTITY a \"x&a;\">]>", "<!DOCTYPE a SYSTEM \"file:///etc/hostname\">",
    "<!ENTITY % p SYSTEM \"file:///etc/hostname\"> %p;", "&a;", "&amp;", "&#x1F600;", "&#0;", "&#xD800;", "<![CDATA[",
    "]]>", "<!--", "-->", "<!-->", "<?", "?>", "<?>", "<?xml version=\"1.0\"?>", "<?pi ?>", "\xef\xbb\xbf", "\xff\xfe",
    "\xc3", "\xed\xa0\x80", "\xc0\xbc", std::string (1, '\0'), " a=\"1\"", " a=\"2\"", " value=\"1e9999999999\"",
    " value=\"nan\"", " value=\"-", "999999999999999999999999", "1e-400", ",,,,", "<a>", "</a>" };

/** Pieces of hostile JSON. */
inline const std::vector<std::string> jsonPieces { "{", "}", "[", "]", ":", ",", "\"", "\\", "\\u", "\\ud83c",
    "\\udf9a", "\\u0000", "-", "1e9999999999", "18446744073709551617", "-9223372036854775809", "0.", "1e", "true",
    "null", "NaN", "/*", "'", "\"a\":1", "\"a\":", "\xff", "\xc3", "\xed\xa0\x80", std::string (1, '\0'),
    "\xef\xbb\xbf", " ", "\r\n" };

class Mutator
{
public:
    Mutator (unsigned seed, const std::vector<std::string>& piecesToUse)
        : random (seed)
        , pieces (piecesToUse)
    {
    }

    std::string mutate (std::string text)
    {
        for (auto edits = 1 + below (6); edits > 0; --edits)
        {
            const auto at = below (text.size() + 1);

            switch (below (7))
            {
                case 0:
                    if (! text.empty())
                        text[at % text.size()] ^= (char) (1 << below (8));
                    break;
                case 1: text.insert (at, pick()); break;
                case 2: text.erase (at, below (64)); break;
                case 3: text.resize (at); break;
                case 4: text.insert (at, text.substr (below (text.size() + 1), below (256))); break;
                case 5: // one piece many times: nesting, attribute floods, digit runs
                {
                    const auto piece = pick();
                    std::string run;
                    for (auto n = below (4000); n > 0 && run.size() < (1u << 20); --n)
                        run += piece;
                    text.insert (at, run);
                    break;
                }
                default: text.insert (at, below (2000), pick()[0]); break;
            }
        }

        return text;
    }

    std::size_t below (std::size_t n) { return n == 0 ? 0 : (std::size_t) (random() % n); }

private:
    const std::string& pick() { return pieces[below (pieces.size())]; }

    std::mt19937 random;
    const std::vector<std::string>& pieces;
};

/** Stops the run at once with the input (the watchdog thread is still running, so no clean exit). */
[[noreturn]] inline void fail (const char* what, const std::string& input)
{
    std::fprintf (stderr, "FAILED: %s\ninput (%zu bytes): %.400s\n", what, input.size(), input.c_str());
    std::_Exit (1);
}

/** One reader under the loop: its seeds and one run on an input. `run` returns true when the reader
    accepted the input, and calls fail() when a check does not hold. */
struct Target
{
    const char* name;
    const std::vector<std::string>* pieces;
    std::function<std::vector<std::string>()> makeSeeds;
    std::function<bool (const std::string& input)> run;
};

struct Figures
{
    long inputs = 0, accepted = 0;
    double slowestSeconds = 0.0;
};

/** Runs `target` on mutated seeds until `iterations` inputs (0: no count limit) or `seconds` (0: no time
    limit) have passed. */
inline Figures runLoop (const Target& target, long iterations, unsigned seed, double seconds)
{
    const auto seeds = target.makeSeeds();
    Mutator mutator (seed, *target.pieces);

    std::atomic<long> current { 0 };
    std::atomic<bool> finished { false };
    std::mutex inputLock;
    std::string currentInput;

    // A reader that never returns is a finding too: after 10 s on one input, write it out and stop.
    std::thread watchdog (
        [&]
        {
            for (long seen = -1, stalledSeconds = 0; ! finished.load();
                 std::this_thread::sleep_for (std::chrono::seconds (1)))
            {
                const auto now = current.load();
                stalledSeconds = now == seen ? stalledSeconds + 1 : 0;
                seen = now;

                if (stalledSeconds >= 10)
                {
                    const std::lock_guard<std::mutex> lock (inputLock);
                    const auto stalled = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                             .getChildFile (juce::String ("qln-fuzz-stalled-") + target.name);
                    stalled.replaceWithData (currentInput.data(), currentInput.size());
                    std::fprintf (stderr, "FAILED: input %ld of seed %u has run for 10 s; it is in %s\n", now, seed,
                        stalled.getFullPathName().toRawUTF8());
                    std::abort();
                }
            }
        });

    Figures figures;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&start]
    { return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(); };

    for (long i = 0; (iterations == 0 || i < iterations) && (seconds <= 0.0 || elapsed() < seconds); ++i)
    {
        auto input = mutator.mutate (seeds[mutator.below (seeds.size())]);
        {
            const std::lock_guard<std::mutex> lock (inputLock);
            currentInput = input;
        }
        current = i;

        const auto before = elapsed();
        if (target.run (input))
            ++figures.accepted;
        figures.slowestSeconds = std::max (figures.slowestSeconds, elapsed() - before);
        ++figures.inputs;

        if (figures.inputs % 100000 == 0)
            std::printf ("%s: %ld inputs, %.0f s\n", target.name, figures.inputs, elapsed());
    }

    finished = true;
    watchdog.join();
    return figures;
}
} // namespace qln::fuzz
