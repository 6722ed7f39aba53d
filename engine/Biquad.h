#pragma once

namespace qln
{
/** One second-order section, transposed direct form II, a0 normalised to 1:
    y = b0 x + z1;  z1 = b1 x - a1 y + z2;  z2 = b2 x - a2 y.
    Default-constructed it passes its input through. Audio thread; allocates nothing. */
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0; // coefficients
    double z1 = 0.0, z2 = 0.0;                               // state

    double processSample (double x) noexcept
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    /** Zeroes the state only; the coefficients stay. */
    void reset() noexcept { z1 = z2 = 0.0; }

    /** Takes the coefficients of `design`, keeping this section's state (no click on a redesign). */
    void setCoefficients (const Biquad& design) noexcept
    {
        b0 = design.b0;
        b1 = design.b1;
        b2 = design.b2;
        a1 = design.a1;
        a2 = design.a2;
    }
};

// Designs after the Audio EQ Cookbook (R. Bristow-Johnson), w = 2 pi f / fs, normalised by a0.
// Each returns a section with zero state. fs must be above 0.

/** Low-pass, f clamped to 1 .. 0.45 fs. */
Biquad designLowPass (double frequencyHz, double q, double sampleRate) noexcept;
/** High-pass, f clamped to 1 .. 0.45 fs. */
Biquad designHighPass (double frequencyHz, double q, double sampleRate) noexcept;
/** Band-pass with 0 dB peak gain, f clamped to 1 .. 0.45 fs. */
Biquad designBandPass (double frequencyHz, double q, double sampleRate) noexcept;
/** Peaking equaliser, f limited to 0.45 fs (no lower clamp). */
Biquad designPeak (double frequencyHz, double q, double gainDb, double sampleRate) noexcept;
/** Shelf with slope 1, f limited to 0.45 fs: the cookbook's high shelf when `high`, else its low shelf. */
Biquad designShelf (double frequencyHz, double gainDb, double sampleRate, bool high) noexcept;

/** ITU-R BS.1770 K-weighting, stage 1 (the high shelf) and stage 2 (the RLB high-pass), by the bilinear
    transform of the standard's analogue prototypes at sample rate fs. */
Biquad designKWeightingShelf (double sampleRate) noexcept;
Biquad designKWeightingHighPass (double sampleRate) noexcept;

/** |H(e^jw)|^2 of a section's coefficients at frequency f; the denominator is floored at 1e-300. */
double biquadMagnitudeSquared (const Biquad& section, double frequencyHz, double sampleRate) noexcept;

/** Sets `count` sections starting at `first` to pass-through (coefficients and state). */
void resetBiquads (Biquad* first, int count) noexcept;
} // namespace qln
