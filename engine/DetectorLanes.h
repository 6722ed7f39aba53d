#pragma once

#include "engine/BiquadLanes.h"
#include "engine/LoudnessDetector.h"

#include <array>

namespace qln
{
/** The filter banks of the engine's two loudness detectors, run side by side in four SIMD lanes:
    input left, input right, output left, output right.

    A detector's ten sections form one serial chain per sample, which a single detector cannot spread
    over SIMD lanes; the four channels of the two detectors, however, are independent signals with (but
    for the input's zone section) the same coefficients. Each lane computes exactly what
    LoudnessDetector::process computes for its channel, with the same operations in the same order and
    no fused multiply-add, and each detector's energies are summed per frame channel 0 first and over
    the frames in order, as the detector sums them: the energies handed to LoudnessDetector::completeStep
    are bit for bit those of the detector's own path. AVX is used when the processor has it (decided
    once, at construction), SSE2 lane pairs otherwise.

    Thread: the one that runs the engine. Nothing allocates. */
class DetectorLanes
{
public:
    static constexpr int numLanes = 4;
    static constexpr int numSections = LoudnessDetector::numSections;
    enum Lane
    {
        inputLeft = 0,
        inputRight = 1,
        outputLeft = 2,
        outputRight = 3
    };

    /** allowAvx false keeps the SSE2 path even where AVX exists (to compare the two). */
    explicit DetectorLanes (bool allowAvx = true) noexcept;

    /** Copies the section designs of both detectors (those of channel 0; both channels share them) and
        zeroes every state and sum. Call after the detectors' prepare(). */
    void configure (const LoudnessDetector& input, const LoudnessDetector& output) noexcept;

    /** New coefficients for the input lanes' zone section; the states continue. */
    void setInputZoneCoefficients (const Biquad& design) noexcept;

    /** Zeroes the states and the sums of all lanes. */
    void reset() noexcept;

    /** Zeroes the state of both detectors' second channel. With a zero state and zero input (a mono
        frame has 0 in its right lanes) a lane then adds exactly nothing to the sums. */
    void clearSecondChannels() noexcept;

    /** One frame on all four lanes: the input detector's two channels and the output detector's. A mono
        detector passes 0 for its second channel. (By value: the caller's samples stay in registers.) */
    void processBoth (double inLeft, double inRight, double outLeft, double outRight) noexcept;

    /** One frame on the input lanes only. */
    void processInput (double inLeft, double inRight) noexcept;

    /** One frame on the output lanes only. */
    void processOutput (double outLeft, double outRight) noexcept;

    /** The input (output) detector's energies summed since the last take, for its completeStep(); the
        sums restart at 0. */
    FrameEnergies takeInputSums() noexcept { return takeSums (inputLeft); }
    FrameEnergies takeOutputSums() noexcept { return takeSums (outputLeft); }

    /** Whether the four-lane path runs on AVX (else on SSE2 pairs). */
    bool usesAvx() const noexcept { return avx; }

    /** Per section: five coefficient rows and two state rows, one value per lane. */
    using Section = lanes::BiquadRows<numLanes>;

    /** Running energy sums of one step: per detector (lane pair) vocal and sibilance, high and raw, and
        zone (held twice, as the AVX horizontal add delivers it). */
    struct Sums
    {
        alignas (32) double vocalSibilance[numLanes];
        alignas (32) double highRaw[numLanes];
        alignas (32) double zone[numLanes];
    };

    /** A frame whose second half (sections 4 to 9 and the sums) has not run yet: the AVX path runs it
        beside the next frame's first half. */
    struct Pending
    {
        alignas (32) double input[numLanes]; // the sanitised samples
        alignas (32) double vocal[numLanes]; // the vocal band, output of section 3
    };

private:
    FrameEnergies takeSums (int firstLane) noexcept;
    void finishPending() noexcept;

    std::array<Section, numSections> sections {};
    Sums sums {};
    Pending pending {};
    bool hasPending = false;
    bool avx = false;
};
} // namespace qln
