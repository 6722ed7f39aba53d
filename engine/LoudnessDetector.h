#pragma once

#include "engine/Biquad.h"
#include "engine/LoudnessIntegrator.h"

#include <array>
#include <cstddef>

namespace qln
{
/** What a LoudnessDetector publishes at the end of each control step (about 1 ms). */
struct DetectorStep
{
    double blockEnergy = 0.0;       // mean-square K-weighted vocal-band energy of the step, sibilance discounted
    double shortLoudness = -120.0;  // loudness over the last `window` steps (about 30 ms), LUFS
    double levelDb = -120.0;        // the same energy per channel without the -0.691 offset, dBFS
    double phraseLoudness = -120.0; // the phrase integrator's loudness, LUFS
    bool phraseValid = false;       // the phrase integrator has seen voice
    bool phraseStart = false;       // this step starts a phrase (voice after more than 0.3 s of pause)
    double voiceActivity = 0.0;     // 0..1, how far levelDb lies above the floor (6 dB = full)
    double sibilanceShare = 0.0;    // sibilance / vocal energy over the window, 0..1
    double pauseSeconds = 1.0e9;    // time since the last voiced step, s
    double recentLoudness = -120.0; // loudness over the newest `recentCount` steps (about 8 ms), LUFS
    double voicedSeconds = 0.0;     // voiced time since the phrase began, weighted by voice activity, s
    double highShare = 0.0;         // high-band / raw energy over the newest `recentCount` steps, 0..1
    double zoneShare = 0.0;         // zone-band / vocal energy over the window, 0..1
};

/** One sample frame's squared band outputs, summed over the channels (channel 0 first). */
struct FrameEnergies
{
    double vocal = 0.0, sibilance = 0.0, high = 0.0, raw = 0.0, zone = 0.0;
};

/** K-weighted loudness detector for one or two channels.

    Per sample it runs ten biquads per channel (K-weighting, a 150 Hz..6 kHz vocal band, a sibilance band,
    a high band and the no-lift zone band); once per control step (about 1 ms) it turns the collected
    energies into a DetectorStep: short-term and recent loudness, voice activity against the floor, the
    running phrase loudness, pause and voiced time, and the sibilant, high-band and zone shares.

    Thread: whoever runs the engine (audio thread or preview thread). Nothing allocates; the rings are
    fixed arrays. Non-finite input samples count as 0 and settings that are not finite are ignored, so
    the recursions never hold NaN or infinity. */
class LoudnessDetector
{
public:
    static constexpr int numSections = 10;
    static constexpr int maxChannels = 2;
    static constexpr int ringLength = 64;
    static constexpr int zoneSection = 9;

    LoudnessDetector();

    /** Designs every section for the rate (a rate that is not gainmath::isUsableRate means 44100) and resets. */
    void prepare (double sampleRate) noexcept;

    /** Clears filter states, accumulators, rings and the phrase integrator; keeps coefficients, the
        floor, the de-ess discount, the channel weight and the rates. */
    void reset() noexcept;

    /** One sample frame of `numChannels` (1 or 2) samples. Returns true when the frame completed a
        control step; step() then holds the fresh values. */
    bool process (const double* samples, int numChannels) noexcept;

    /** For a caller that runs the filter bank and sums the energies itself (the engine runs its two
        detectors' banks side by side in SIMD lanes): counts one frame of `numChannels` (1 or 2) channels
        and returns true when it completes the control step; then pass the step's energies to
        completeStep(). */
    bool countFrame (int numChannels) noexcept
    {
        channelsInStep = numChannels < 1 ? 1 : (numChannels > maxChannels ? maxChannels : numChannels);
        return ++sampleCounter >= samplesPerStep;
    }

    /** Completes the control step with the energies of its frames: each frame's channels summed channel 0
        first, the frames added in order from 0, as process() does. step() then holds the fresh values. */
    void completeStep (const FrameEnergies& sums) noexcept;

    const DetectorStep& step() const noexcept { return current; }

    void setFloor (double floorDb) noexcept;
    void setDeEssDiscount (double discount) noexcept;
    /** Energy weight of the channels; 2 when a mono input feeds a stereo output. */
    void setChannelWeight (double weight) noexcept;
    /** The processor sets 1e9 when playback starts or jumps, so the next voice starts a phrase. */
    void setPauseSeconds (double seconds) noexcept;
    /** Coefficients of the zone section (9) of both channels; the filter states continue. */
    void setZoneCoefficients (const Biquad& design) noexcept;

    /** Samples already collected in the current control step, 0..blockSize() - 1. */
    int sampleCount() const noexcept { return sampleCounter; }
    /** Moves the position within the current step (clamped to 0..blockSize() - 1) without touching the
        collected energies: the engine aligns the output detector's steps with the delayed signal. */
    void setSampleCount (int count) noexcept
    {
        sampleCounter = count < 0 ? 0 : (count >= samplesPerStep ? samplesPerStep - 1 : count);
    }

    int blockSize() const noexcept { return samplesPerStep; }
    double controlRate() const noexcept { return stepsPerSecond; }
    double sampleRate() const noexcept { return rate; }
    int window() const noexcept { return windowSteps; }
    int recentCount() const noexcept { return recentSteps; }
    double floor() const noexcept { return floorDb; }
    double deEssDiscount() const noexcept { return discount; }
    double channelWeight() const noexcept { return weightOfChannels; }
    double sibilanceNorm() const noexcept { return sibilanceNormalisation; }
    /** The current coefficients (and state) of section `index` of `channel`, for tests and displays. */
    const Biquad& section (int channel, int index) const noexcept
    {
        return bank[(std::size_t) channel][(std::size_t) index];
    }

private:
    enum Ring
    {
        blockRing,
        vocalRing,
        sibilanceRing,
        highRing,
        rawRing,
        zoneRing,
        numRings
    };
    static constexpr int numSummedRings = 4; // block, vocal, sibilance, high

    void designSections() noexcept;
    double ringSumOfNewest (Ring ring, int count) const noexcept;

    std::array<std::array<Biquad, numSections>, maxChannels> bank {};

    double rate = 44100.0;
    double stepsPerSecond = 1000.0;
    int samplesPerStep = 44;
    int sampleCounter = 0;

    // This step's energies, summed over channels: vocal band, sibilance band, high band, raw, zone band.
    double vocalSum = 0.0, sibilanceSum = 0.0, highSum = 0.0, rawSum = 0.0, zoneSum = 0.0;

    double floorDb = -50.0;
    double discount = 0.5;
    double sibilanceNormalisation = 1.0;
    double weightOfChannels = 1.0;
    int channelsInStep = 1;

    std::array<std::array<double, ringLength>, numRings> rings {};
    int ringIndex = 0;
    std::array<double, numSummedRings> ringSums {};
    int windowSteps = 30;
    int recentSteps = 8;

    LoudnessIntegrator phrase; // the phrase loudness: restarts with each phrase
    DetectorStep current;
};
} // namespace qln
