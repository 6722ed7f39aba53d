#include "engine/DetectorLanes.h"

#include "engine/GainMath.h"
#include "engine/ProcessorFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QLN_X86 1
#endif

// The 256-bit vector helpers below are always inlined, so no 256-bit value ever crosses a call boundary
// outside the AVX code; the ABI note GCC gives for them does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace qln
{
namespace
{
using lanes::load;
using lanes::splat;
using lanes::store;
using lanes::V2;
using lanes::V4;
using M2 = long long __attribute__ ((vector_size (16)));
using M4 = long long __attribute__ ((vector_size (32)));

constexpr double maxInputMagnitude = gainmath::maxSampleMagnitude; // the detector's own clamp

/** The detector's sanitising: a non-finite sample counts as 0 (x - x is 0 only for finite x), a finite
    one is clamped to +-1e12. min (x, hi) gives hi for NaN and max gives lo for -inf; the mask then
    zeroes both, so every value ends where std::clamp after std::isfinite puts it. */
#if QLN_X86
[[gnu::always_inline]] inline V2 sanitised (V2 x) noexcept
{
    const M2 finite = (M2) ((x - x) == splat<V2> (0.0));
    const V2 clamped = _mm_max_pd (_mm_min_pd (x, splat<V2> (maxInputMagnitude)), splat<V2> (-maxInputMagnitude));
    return (V2) ((M2) clamped & finite);
}

[[gnu::always_inline, gnu::target ("avx")]] inline V4 sanitised (V4 x) noexcept
{
    const M4 finite = (M4) ((x - x) == splat<V4> (0.0));
    const V4 clamped = _mm256_max_pd (_mm256_min_pd (x, splat<V4> (maxInputMagnitude)), splat<V4> (-maxInputMagnitude));
    return (V4) ((M4) clamped & finite);
}
#else
[[gnu::always_inline]] inline V2 sanitised (V2 x) noexcept
{
    const M2 finite = (M2) ((x - x) == splat<V2> (0.0));
    V2 clamped = x < splat<V2> (-maxInputMagnitude) ? splat<V2> (-maxInputMagnitude) : x;
    clamped = splat<V2> (maxInputMagnitude) < clamped ? splat<V2> (maxInputMagnitude) : clamped;
    return (V2) ((M2) clamped & finite);
}
#endif

template <typename V>
[[gnu::always_inline]] inline V runSection (DetectorLanes::Section& s, int lane, V x) noexcept
{
    return lanes::run (s, lane, x);
}

template <typename V>
struct Squares
{
    V vocal, sibilance, high, raw, zone;
};

/** The detector's per-channel work (LoudnessDetector::process) on a group of lanes, x sanitised. */
template <typename V>
[[gnu::always_inline]] inline Squares<V> runBank (DetectorLanes::Section* s, int lane, V x) noexcept
{
    const V v = runSection (s[3], lane, runSection (s[2], lane, runSection (s[1], lane, runSection (s[0], lane, x))));
    const V sib = runSection (s[6], lane, runSection (s[5], lane, runSection (s[4], lane, v)));
    const V h = runSection (s[8], lane, runSection (s[7], lane, x));
    const V z = runSection (s[LoudnessDetector::zoneSection], lane, v);
    return { v * v, sib * sib, h * h, x * x, z * z };
}

/** One detector's lane pair: the frame's energies, channel 0 first, added to its running sums. */
void runPair (DetectorLanes::Section* s, DetectorLanes::Sums& sums, int lane, double left, double right) noexcept
{
    const auto q = runBank (s, lane, sanitised (V2 { left, right }));
    sums.vocalSibilance[lane] += q.vocal[0] + q.vocal[1];
    sums.vocalSibilance[lane + 1] += q.sibilance[0] + q.sibilance[1];
    sums.highRaw[lane] += q.high[0] + q.high[1];
    sums.highRaw[lane + 1] += q.raw[0] + q.raw[1];
    const double zone = q.zone[0] + q.zone[1];
    sums.zone[lane] += zone;
    sums.zone[lane + 1] += zone;
}

#if QLN_X86
// The AVX path is software-pipelined over two frames: the first four sections (up to the vocal band) of
// this frame run beside the remaining six of the previous frame. The two halves are independent, so the
// dependent chain per call is about half the bank's, which lets the processor overlap it with the
// engine's own per-sample work. The detectors only see a frame's energies once its second half ran:
// finishPending() completes it before any sums are taken or coefficients change.
[[gnu::always_inline, gnu::target ("avx")]] inline void backHalfAvx (
    DetectorLanes::Section* s, DetectorLanes::Sums& sums, const DetectorLanes::Pending& p) noexcept
{
    const V4 v = load<V4> (p.vocal), x = load<V4> (p.input);
    const V4 sib = runSection (s[6], 0, runSection (s[5], 0, runSection (s[4], 0, v)));
    const V4 h = runSection (s[8], 0, runSection (s[7], 0, x));
    const V4 z = runSection (s[LoudnessDetector::zoneSection], 0, v);
    // The horizontal add sums each lane pair, lower lane first: [a0 + a1, b0 + b1, a2 + a3, b2 + b3].
    store (sums.vocalSibilance, load<V4> (sums.vocalSibilance) + (V4) _mm256_hadd_pd (v * v, sib * sib));
    store (sums.highRaw, load<V4> (sums.highRaw) + (V4) _mm256_hadd_pd (h * h, x * x));
    const V4 zz = z * z;
    store (sums.zone, load<V4> (sums.zone) + (V4) _mm256_hadd_pd (zz, zz));
}

[[gnu::target ("avx")]] void runBothAvx (DetectorLanes::Section* s, DetectorLanes::Sums& sums,
    DetectorLanes::Pending& p, bool previousPending, double a, double b, double c, double d) noexcept
{
    if (previousPending)
        backHalfAvx (s, sums, p);

    const V4 x = sanitised (V4 { a, b, c, d });
    store (p.input, x);
    store (p.vocal, runSection (s[3], 0, runSection (s[2], 0, runSection (s[1], 0, runSection (s[0], 0, x)))));
}

[[gnu::target ("avx")]] void finishBackHalfAvx (
    DetectorLanes::Section* s, DetectorLanes::Sums& sums, const DetectorLanes::Pending& p) noexcept
{
    backHalfAvx (s, sums, p);
}
#endif
} // namespace

DetectorLanes::DetectorLanes (bool allowAvx) noexcept
    : avx (allowAvx && processorHasAvx())
{
}

void DetectorLanes::configure (const LoudnessDetector& input, const LoudnessDetector& output) noexcept
{
    for (int i = 0; i < numSections; ++i)
    {
        sections[(size_t) i].setCoefficients (input.section (0, i), inputLeft, 2);
        sections[(size_t) i].setCoefficients (output.section (0, i), outputLeft, 2);
    }
    reset();
}

void DetectorLanes::setInputZoneCoefficients (const Biquad& design) noexcept
{
    finishPending(); // a pending frame is still filtered with the coefficients of its time
    sections[LoudnessDetector::zoneSection].setCoefficients (design, inputLeft, 2);
}

void DetectorLanes::reset() noexcept
{
    hasPending = false;
    for (auto& s : sections)
        s.reset();
    sums = Sums {};
}

void DetectorLanes::clearSecondChannels() noexcept
{
    finishPending();
    for (auto& s : sections)
        for (const int lane : { inputRight, outputRight })
            s.reset (lane, 1);
}

void DetectorLanes::processBoth (double inLeft, double inRight, double outLeft, double outRight) noexcept
{
#if QLN_X86
    if (avx)
    {
        runBothAvx (sections.data(), sums, pending, hasPending, inLeft, inRight, outLeft, outRight);
        hasPending = true;
        return;
    }
#endif
    runPair (sections.data(), sums, inputLeft, inLeft, inRight);
    runPair (sections.data(), sums, outputLeft, outLeft, outRight);
}

void DetectorLanes::finishPending() noexcept
{
#if QLN_X86
    if (hasPending)
        finishBackHalfAvx (sections.data(), sums, pending);
#endif
    hasPending = false;
}

void DetectorLanes::processInput (double inLeft, double inRight) noexcept
{
    finishPending();
    runPair (sections.data(), sums, inputLeft, inLeft, inRight);
}

void DetectorLanes::processOutput (double outLeft, double outRight) noexcept
{
    finishPending();
    runPair (sections.data(), sums, outputLeft, outLeft, outRight);
}

FrameEnergies DetectorLanes::takeSums (int firstLane) noexcept
{
    finishPending();
    const FrameEnergies e { sums.vocalSibilance[firstLane], sums.vocalSibilance[firstLane + 1], sums.highRaw[firstLane],
        sums.highRaw[firstLane + 1], sums.zone[firstLane] };
    for (auto* row : { sums.vocalSibilance, sums.highRaw, sums.zone })
        row[firstLane] = row[firstLane + 1] = 0.0;
    return e;
}
} // namespace qln
