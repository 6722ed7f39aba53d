#pragma once

#include "engine/EngineSettings.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace qln
{
/** What LEARN proposes for the vocal it heard, with the statistics behind it. The defaults are what it
    holds when nothing could be learned: the three proposals are the settings' own defaults. */
struct LearnResult
{
    bool ok = false;
    float floor = (float) EngineSettings {}.floor;   // proposed Floor, dBFS
    float target = (float) EngineSettings {}.target; // proposed Target, LUFS
    float range = (float) EngineSettings {}.range;   // proposed Range, dB
    float noise = -90.0f;                            // noise level found, dBFS
    float phraseLow = -120.0f;                       // 5 % point of the phrase loudness, LUFS
    float phraseMedian = -120.0f;                    // 50 % point, LUFS
    float phraseHigh = -120.0f;                      // 95 % point, LUFS
    juce::String message; // one line for the scope header: the proposal, or why there is none
};

/** The levels LEARN collected, one entry per control step, and the analysis that turns them into a
    proposal for Target, Range and Floor. Message thread: the processor's timer appends to it while
    LEARN listens and analyses it when LEARN stops. */
struct LearnData
{
    std::vector<float> levels;     // input levelDb of each step, dBFS
    std::vector<float> loudness;   // loudness of each step's own block, LUFS
    double elapsedSeconds = 0.0;   // how long LEARN listened
    double secondsPerStep = 0.001; // length of one control step, s

    /** Finds the noise level and the voiced steps from the spread of `levels`, proposes a Floor between
        them, then measures phrase loudness over 0.4 s windows that are mostly voiced and proposes a
        Target at their median (in half-dB steps) and a Range from their 5..95 % spread. With under 100
        steps, under 3 s of voice or under 5 phrases the result is not ok and its message says why
        (Floor and noise are already set in the last case). Roundings go half away from zero. Pure:
        the data is unchanged; allocates. */
    LearnResult analyse() const;
};
} // namespace qln
