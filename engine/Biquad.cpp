/*
 * Builds the coefficients of single biquad sections. Each cookbook design computes w = 2 pi f / fs
 * and alpha = sin w / (2q) (or the shelf's slope form), plus A = 10^(gainDb/40) for peak and
 * shelf. It then hands six raw coefficients to normalised, which divides by a0. The two
 * K-weighting stages use the bilinear transform with the prewarped k = tan (pi f / fs).
 * biquadMagnitudeSquared evaluates any designed section, and resetBiquads restores pass-through
 * sections.
 */
#include "engine/Biquad.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace qln
{
namespace
{
// Example: at 48 kHz the upper design limit is 21.6 kHz.
constexpr double maxDesignFraction = 0.45; // designs stay below 0.45 fs, clear of the Nyquist warp

Biquad normalised (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    // s starts default-constructed, so z1 and z2 are zero in every design built here.
    Biquad s;
    s.b0 = b0 / a0;
    s.b1 = b1 / a0;
    s.b2 = b2 / a0;
    s.a1 = a1 / a0;
    s.a2 = a2 / a0;
    return s;
}

double clampedFrequency (double frequencyHz, double sampleRate) noexcept
{
    // A 30 kHz request at 48 kHz becomes 21.6 kHz; a request of 0 Hz or below becomes 1 Hz.
    return std::clamp (frequencyHz, 1.0, maxDesignFraction * sampleRate);
}

double omega (double frequencyHz, double sampleRate) noexcept
{
    // Radians per sample: 1 kHz at 48 kHz gives about 0.1309.
    return 2.0 * std::numbers::pi * frequencyHz / sampleRate;
}
} // namespace

Biquad designLowPass (double frequencyHz, double q, double sampleRate) noexcept
{
    assert (sampleRate > 0.0 && q > 0.0);
    const auto w = omega (clampedFrequency (frequencyHz, sampleRate), sampleRate);
    const auto cosW = std::cos (w);
    const auto alpha = std::sin (w) / (2.0 * q);
    return normalised ((1.0 - cosW) / 2.0, 1.0 - cosW, (1.0 - cosW) / 2.0, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha);
}

Biquad designHighPass (double frequencyHz, double q, double sampleRate) noexcept
{
    assert (sampleRate > 0.0 && q > 0.0);
    const auto w = omega (clampedFrequency (frequencyHz, sampleRate), sampleRate);
    const auto cosW = std::cos (w);
    const auto alpha = std::sin (w) / (2.0 * q);
    return normalised ((1.0 + cosW) / 2.0, -(1.0 + cosW), (1.0 + cosW) / 2.0, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha);
}

Biquad designBandPass (double frequencyHz, double q, double sampleRate) noexcept
{
    assert (sampleRate > 0.0 && q > 0.0);
    const auto w = omega (clampedFrequency (frequencyHz, sampleRate), sampleRate);
    const auto cosW = std::cos (w);
    const auto alpha = std::sin (w) / (2.0 * q);
    // b0 = alpha and b2 = -alpha give a band-pass whose gain at f is exactly 1 (0 dB).
    return normalised (alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha);
}

Biquad designPeak (double frequencyHz, double q, double gainDb, double sampleRate) noexcept
{
    assert (sampleRate > 0.0 && q > 0.0);
    // Only an upper limit: at 0 Hz, sin w = 0 makes alpha 0, and numerator and denominator become
    // equal, so the section passes its input through.
    const auto w = omega (std::min (frequencyHz, maxDesignFraction * sampleRate), sampleRate);
    const auto cosW = std::cos (w);
    const auto alpha = std::sin (w) / (2.0 * q);
    // A is the square root of the linear gain: +6 dB gives A of about 1.413 and a centre gain A
    // squared of about 1.995.
    const auto a = std::pow (10.0, gainDb / 40.0);
    return normalised (1.0 + alpha * a, -2.0 * cosW, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosW, 1.0 - alpha / a);
}

Biquad designShelf (double frequencyHz, double gainDb, double sampleRate, bool high) noexcept
{
    assert (sampleRate > 0.0);
    const auto w = omega (std::min (frequencyHz, maxDesignFraction * sampleRate), sampleRate);
    const auto cosW = std::cos (w);
    // With slope S = 1 the cookbook's sqrt ((A + 1/A)(1/S - 1) + 2) reduces to sqrt 2.
    const auto alpha = std::sin (w) / std::numbers::sqrt2; // shelf slope S = 1
    const auto a = std::pow (10.0, gainDb / 40.0);
    const auto twoRootAAlpha = 2.0 * std::sqrt (a) * alpha;

    // At gainDb 0, a = 1 and either branch's numerator equals its denominator (for the high shelf
    // 2 + 2 alpha, -4 cos w, 2 - 2 alpha), so the shelf passes through.
    if (high)
        return normalised (a * ((a + 1.0) + (a - 1.0) * cosW + twoRootAAlpha),
            -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW), a * ((a + 1.0) + (a - 1.0) * cosW - twoRootAAlpha),
            (a + 1.0) - (a - 1.0) * cosW + twoRootAAlpha, 2.0 * ((a - 1.0) - (a + 1.0) * cosW),
            (a + 1.0) - (a - 1.0) * cosW - twoRootAAlpha);

    return normalised (a * ((a + 1.0) - (a - 1.0) * cosW + twoRootAAlpha), 2.0 * a * ((a - 1.0) - (a + 1.0) * cosW),
        a * ((a + 1.0) - (a - 1.0) * cosW - twoRootAAlpha), (a + 1.0) + (a - 1.0) * cosW + twoRootAAlpha,
        -2.0 * ((a - 1.0) + (a + 1.0) * cosW), (a + 1.0) + (a - 1.0) * cosW - twoRootAAlpha);
}

Biquad designKWeightingShelf (double sampleRate) noexcept
{
    assert (sampleRate > 0.0);
    // The standard's stage-1 prototype: a shelf near 1681.97 Hz with +4 dB above it.
    constexpr double piTimesShelfHz = 5284.078578647628;
    constexpr double q = 0.7071752369554196;
    const double vh = std::pow (10.0, 0.19999219269866736);
    const double vb = std::pow (vh, 0.4996667741545416);
    // Bilinear prewarp: at 48 kHz the argument is about 0.1101 and k about 0.1105.
    const double k = std::tan (piTimesShelfHz / sampleRate);
    // This a0 is passed as a0 to normalised, so all six terms are divided by it.
    const double a0 = 1.0 + k / q + k * k;
    return normalised (vh + vb * k / q + k * k, 2.0 * (k * k - vh), vh - vb * k / q + k * k, a0, 2.0 * (k * k - 1.0),
        1.0 - k / q + k * k);
}

Biquad designKWeightingHighPass (double sampleRate) noexcept
{
    assert (sampleRate > 0.0);
    // The standard's stage-2 prototype: the revised low-frequency B-curve high-pass near 38.1 Hz.
    constexpr double piTimesCornerHz = 119.8061151453059;
    constexpr double q = 0.5003270373238773;
    const double k = std::tan (piTimesCornerHz / sampleRate);
    const double a0 = 1.0 + k / q + k * k;
    Biquad s;
    // The numerator is left undivided by a0. At Nyquist the numerator is 4 and the denominator 1 -
    // a1 + a2 works out to 4 / a0, so the gain there is a0 rather than 1.
    s.b0 = 1.0;
    s.b1 = -2.0;
    s.b2 = 1.0; // unnormalised numerator, as the standard gives it
    s.a1 = 2.0 * (k * k - 1.0) / a0;
    s.a2 = (1.0 - k / q + k * k) / a0;
    return s;
}

double biquadMagnitudeSquared (const Biquad& s, double frequencyHz, double sampleRate) noexcept
{
    // |B(e^jw)|^2 / |A(e^jw)|^2 with e^-jw and e^-2jw written out.
    const auto w = omega (frequencyHz, sampleRate);
    const auto c1 = std::cos (w), s1 = std::sin (w);
    const auto c2 = std::cos (2.0 * w), s2 = std::sin (2.0 * w);
    // Real and imaginary parts of b0 + b1 e^-jw + b2 e^-2jw; the denominator below is formed the
    // same way, with a leading 1.
    const auto numRe = s.b0 + s.b1 * c1 + s.b2 * c2;
    const auto numIm = -(s.b1 * s1 + s.b2 * s2);
    const auto denRe = 1.0 + s.a1 * c1 + s.a2 * c2;
    const auto denIm = -(s.a1 * s1 + s.a2 * s2);
    // The floor turns a zero denominator (a pole on the unit circle) into a huge finite value
    // instead of a division by zero.
    return (numRe * numRe + numIm * numIm) / std::max (denRe * denRe + denIm * denIm, 1e-300);
}

void resetBiquads (Biquad* first, int count) noexcept
{
    // A count of 0 or below changes nothing.
    for (int i = 0; i < count; ++i)
        first[i] = Biquad {};
}
} // namespace qln
