#pragma once

#include "engine/Biquad.h"

#include <cstring>

// The vector helpers below are always inlined, so no 256-bit value ever crosses a call boundary outside
// code built for AVX; the ABI note GCC gives for them does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace qln
{
/** The lane-parallel biquad kernel: several independent signals, one per SIMD lane, each through its own
    Biquad in transposed direct form II.

    Coefficients and states are stored as rows, one value per lane, so a group of lanes loads as one
    vector. The vectors are GCC/Clang vector extensions: element-wise + - * round exactly as the scalar
    Biquad::processSample does for each lane, and without an FMA target no multiply-add can be fused, so
    every lane computes bit for bit what a Biquad computes for its signal.

    Thread: whoever runs the engine. Plain arrays; nothing allocates. */
namespace lanes
{
using V2 = double __attribute__ ((vector_size (16)));
using V4 = double __attribute__ ((vector_size (32)));

template <typename V>
[[gnu::always_inline]] inline V load (const double* p) noexcept
{
    V v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

template <typename V>
[[gnu::always_inline]] inline void store (double* p, V v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

template <typename V>
[[gnu::always_inline]] inline V splat (double x) noexcept
{
    return V {} + x;
}

/** The pair p[0], p[1], written by two scalar stores, read without one wide load: a 16-byte load that
    spans two 8-byte stores still in flight cannot take their data from the store buffer and stalls. */
[[gnu::always_inline]] inline V2 pairOfScalars (const double* p) noexcept
{
    double second = p[1];
#if defined(__x86_64__) || defined(__i386__)
    asm("" : "+x"(second)); // keeps the compiler from merging the two loads into one
#endif
    return V2 { p[0], second };
}

/** One biquad per lane: five coefficient rows and two state rows. */
template <int numLanes>
struct BiquadRows
{
    alignas (32) double b0[numLanes];
    alignas (32) double b1[numLanes];
    alignas (32) double b2[numLanes];
    alignas (32) double a1[numLanes];
    alignas (32) double a2[numLanes];
    alignas (32) double z1[numLanes];
    alignas (32) double z2[numLanes];

    /** Pass-through on every lane, states 0. */
    BiquadRows() noexcept
    {
        for (int lane = 0; lane < numLanes; ++lane)
        {
            b0[lane] = 1.0;
            b1[lane] = b2[lane] = a1[lane] = a2[lane] = z1[lane] = z2[lane] = 0.0;
        }
    }

    /** Takes a design's coefficients on lanes first .. first + count - 1; their states continue. */
    void setCoefficients (const Biquad& design, int first = 0, int count = numLanes) noexcept
    {
        for (int lane = first; lane < first + count; ++lane)
        {
            b0[lane] = design.b0;
            b1[lane] = design.b1;
            b2[lane] = design.b2;
            a1[lane] = design.a1;
            a2[lane] = design.a2;
        }
    }

    /** Zeroes the states of lanes first .. first + count - 1; the coefficients stay. */
    void reset (int first = 0, int count = numLanes) noexcept
    {
        for (int lane = first; lane < first + count; ++lane)
            z1[lane] = z2[lane] = 0.0;
    }
};

/** Biquad::processSample on the group of lanes that starts at `lane` (as many as V holds). */
template <typename V, int numLanes>
[[gnu::always_inline]] inline V run (BiquadRows<numLanes>& s, int lane, V x) noexcept
{
    const V z1 = load<V> (s.z1 + lane), z2 = load<V> (s.z2 + lane);
    const V y = load<V> (s.b0 + lane) * x + z1;
    store (s.z1 + lane, load<V> (s.b1 + lane) * x - load<V> (s.a1 + lane) * y + z2);
    store (s.z2 + lane, load<V> (s.b2 + lane) * x - load<V> (s.a2 + lane) * y);
    return y;
}

/** Biquad::processSample on one lane. */
template <int numLanes>
[[gnu::always_inline]] inline double runOne (BiquadRows<numLanes>& s, int lane, double x) noexcept
{
    const double y = s.b0[lane] * x + s.z1[lane];
    s.z1[lane] = s.b1[lane] * x - s.a1[lane] * y + s.z2[lane];
    s.z2[lane] = s.b2[lane] * x - s.a2[lane] * y;
    return y;
}

/** A design on both channels of a stereo pair. */
using BiquadPair = BiquadRows<2>;

/** The pair's filter on one frame: a stereo frame in one vector, or a mono sample on the first lane. */
[[gnu::always_inline]] inline V2 runFrame (BiquadPair& f, V2 x) noexcept { return run (f, 0, x); }
[[gnu::always_inline]] inline double runFrame (BiquadPair& f, double x) noexcept { return runOne (f, 0, x); }
} // namespace lanes
} // namespace qln

#pragma GCC diagnostic pop
