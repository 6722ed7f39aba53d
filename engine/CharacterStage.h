#pragma once

#include "engine/Biquad.h"
#include "engine/GainMath.h"

#include <array>

namespace qln
{
/** Optional, level-compensated saturation after the levelling (the Character knob and its "Tube",
    "Tape" and "Iron" types).

    Saturates with 2x oversampling (a 63-tap half-band filter up and down, 31 samples of latency) in
    Studio mode, or with an anti-aliased antiderivative saturator and no latency in Low Latency mode;
    both paths run on every sample so that the mode can switch without a transient. Then a DC blocker,
    two type-specific equaliser sections and, for Tape, a sliding low-pass colour the sound; a slow
    level compensation (within +-4 dB) keeps the wet level at the dry level, and a 10 ms ramp mixes
    wet and dry, open while the amount is above zero. In Studio mode the dry signal is delayed by the
    same 31 samples, so the stage always has the latency of its mode.

    Drive is derived: sqrt (amount) x the type's scale / the reference gain, so that a lower reference
    level drives the stage harder and it saturates alike at any target. A new drive (the knob, the type
    or the reference level moved) is reached linearly over 10 ms, sample by sample: set in one step it
    would change the saturated waveform from one sample to the next, a click. prepare() and reset() set
    it at once.

    Thread: the one that runs the engine. Nothing allocates, locks or blocks, prepare() included; all
    rings are fixed arrays. Non-finite input samples count as 0 and setters ignore non-finite values,
    so no filter or integrator state ever holds NaN or infinity. */
class CharacterStage
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int numTaps = 63;
    static constexpr int ringLength = 32;
    /** Latency of the oversampled path (and of the dry path in Studio mode), samples. */
    static constexpr int oversamplingLatencySamples = numTaps / 2;

    /** Prepared for 44100 Hz, amount 0, "Tube", oversampling on. The half-band dot products use AVX
        where the processor has it, SSE2 otherwise (the same bits); allowAvx false keeps SSE2. */
    explicit CharacterStage (bool allowAvx = true) noexcept;

    /** Designs the half-band filter and the rate-dependent constants for sampleRate (a rate that is not
        gainmath::isUsableRate: 44100), runs configure() and reset(). */
    void prepare (double sampleRate) noexcept;

    /** Clears every ring and filter state; the mix jumps to its target and the compensation to 1.
        Coefficients and settings stay. */
    void reset() noexcept;

    /** Redesigns the equaliser sections and the Tape low-pass for the current type and amount. The
        filter states continue, so turning the knob changes the colour without a click. The setters
        call it; real-time safe. */
    void configure() noexcept;

    /** One sample frame of numChannels (at most 2) samples, in place. Real-time safe. */
    void process (double* samples, int numChannels) noexcept
    {
        // Closed and staying closed (amount 0, the usual case), the stage is its dry delay: inline, as a
        // call per sample would cost more than the work. The same arithmetic as the full path.
        if (mixCurrent == 0.0 && mixTargetValue == 0.0 && driveRampCount == 0 && numChannels == maxChannels)
        {
            for (int c = 0; c < maxChannels; ++c)
            {
                auto& s = channels[(size_t) c];
                const double x = gainmath::sanitisedSample (samples[c]);
                s.dry[(size_t) s.dryIndex] = x;
                s.dryIndex = (s.dryIndex + 1) & (ringLength - 1);
                samples[c] = oversampling ? s.dry[(size_t) s.dryIndex] : x;
            }
            return;
        }
        processFrame (samples, numChannels);
    }

    /** Linear gain of the level the engine steers to plus 12 dB, clamped to 0.01..1; recomputes the drive. */
    void setReferenceGain (double gain) noexcept;
    /** "Tube", "Tape" or "Iron" (characterType, clamped to 0..2). A change recomputes the drive and
        runs configure() without clearing states. */
    void setType (int newType) noexcept;
    /** Character amount, clamped to 0..1: the mix opens above 1e-4; recomputes the drive and runs
        configure(). */
    void setAmount (double newAmount) noexcept;
    /** On in Studio mode (oversampled path, dry path delayed to match), off in Low Latency mode. */
    void setOversampling (bool shouldOversample) noexcept;

    double sampleRate() const noexcept { return rate; }
    int type() const noexcept { return currentType; }
    bool isOversampling() const noexcept { return oversampling; }
    bool usesAvx() const noexcept { return avx; }
    double amount() const noexcept { return currentAmount; }
    /** The drive the settings ask for, and the drive of the current sample (on its 10 ms ramp). */
    double drive() const noexcept { return currentDrive; }
    double appliedDrive() const noexcept { return driveValue; }
    double referenceGain() const noexcept { return currentReferenceGain; }
    double mixTarget() const noexcept { return mixTargetValue; }
    double mixValue() const noexcept { return mixCurrent; }
    /** The gain that matches the wet level to the dry level, 10^(-4/20)..10^(4/20). */
    double compensation() const noexcept { return compensationGain; }
    /** The half-band filter, normalised to unity gain at DC. */
    const std::array<double, numTaps>& taps() const noexcept { return halfBandTaps; }

private:
    void processFrame (double* samples, int numChannels) noexcept;

    struct ChannelState
    {
        // The up-sampler's input and the even-phase saturated samples are kept twice, newest first
        // (index pos + k holds the sample k steps ago, for k = 0..31), so each 32-tap dot product
        // reads one contiguous window.
        std::array<double, 2 * ringLength> input {};  // up-sampler input
        std::array<double, 2 * ringLength> phase0 {}; // saturated samples at the even
        std::array<double, ringLength> phase1 {};     // and odd positions of the 2x rate
        int inputPos = 0, phase0Pos = 0, phaseIndex = 0;
        std::array<double, ringLength> dry {};
        int dryIndex = 0;
        double previousDriven = 0.0, previousIntegral = 0.0; // anti-aliased path
        double tapeState = 0.0;
        double dcPreviousIn = 0.0, dcPreviousOut = 0.0;
        std::array<Biquad, 2> equaliser {};
        double dryEnergy = 0.0, wetEnergy = 0.0;
    };

    void updateDrive() noexcept;
    double oversampledSaturation (ChannelState& s, double x) const noexcept;
    double antiAliasedSaturation (ChannelState& s, double x) const noexcept;
    double colour (ChannelState& s, double y) const noexcept;

    double rate = 0.0;
    int currentType = 0;
    bool oversampling = true;

    double currentAmount = 0.0;
    double currentDrive = 0.0; // the target
    double driveValue = 0.0;   // applied, ramping linearly to the target
    double driveIncrement = 0.0;
    int driveRampCount = 0, driveRampLength = 1;
    double currentReferenceGain = 0.5;

    double mixTargetValue = 0.0, mixCurrent = 0.0, mixStep = 0.0;

    std::array<double, numTaps> halfBandTaps {};
    std::array<double, ringLength> evenTaps {}; // taps 0, 2, .., 62
    double centreTap = 0.0;                     // tap 31
    bool avx = false;                           // the dot products in AVX registers (decided once)

    std::array<ChannelState, maxChannels> channels {};

    double tapeCoefficient = 0.0;
    double energySmoothing = 0.0;
    double dcCoefficient = 0.0;
    std::array<Biquad, 2> equaliserDesigns {};
    double compensationGain = 1.0;
    double compSmoothing = 0.0;
    double minCompensation = 1.0, maxCompensation = 1.0; // -4 dB and +4 dB as gains
};
} // namespace qln
