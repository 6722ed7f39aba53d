#pragma once

namespace qln
{
/** The boost limiter of Low Latency mode: without lookahead a lift can push peaks over the ceiling before
    the detector hears them, so this fast limiter takes back the part of the lift that would. It only
    ever reduces a lift (a gain above 1) and never cuts below unity gain.

    The ceiling is the reference level + 15 dB, at most -1 dBFS. Once the lifted, followed input peak
    comes within 2 dB of it, the excess over the ceiling (with a soft knee 2 dB either side) is smoothed
    with 0.2 ms attack and 50 ms release at the sample rate and taken off the gain.

    Thread: whoever runs the engine. Plain numbers; nothing allocates. */
class BoostLimiter
{
public:
    /** The attack and release coefficients for the sample rate (a rate that is not gainmath::isUsableRate:
        44100); resets. */
    void prepare (double sampleRate) noexcept;

    /** No reduction, nothing smoothed; constants and settings stay. */
    void reset() noexcept;

    /** The ceiling as a linear gain (reference + 15 dB, at most -1 dBFS); also sets where it starts to look. */
    void setCeiling (double ceilingGain) noexcept;

    /** On only in Low Latency mode; while off, a reduction still in progress releases. */
    void setEnabled (bool shouldLimit) noexcept { enabled = shouldLimit; }

    /** One sample: the linear gain g limited against the followed input peak. */
    double process (double g, double peakFollower) noexcept
    {
        // In Studio mode, at rest, every term of limit() is 0; skipping it changes nothing.
        if (! enabled && limiterDb == 0.0)
        {
            appliedLimiterDb = 0.0;
            return g;
        }
        return limit (g, peakFollower);
    }

    /** The reduction taken off this sample's gain, dB (0 when none). */
    double appliedDb() const noexcept { return appliedLimiterDb; }
    /** The smoothed reduction, dB. */
    double reductionDb() const noexcept { return limiterDb; }
    double ceiling() const noexcept { return boostCeiling; }
    bool isEnabled() const noexcept { return enabled; }

private:
    double limit (double g, double peakFollower) noexcept;

    bool enabled = false;
    double boostCeiling = 1.0;   // linear
    double boostKnee = 1.0;      // linear: the ceiling less 2 dB, where the limiter starts to look
    double limiterDb = 0.0;      // smoothed reduction
    double limiterAttack = 0.0;  // k (0.2 ms) at the sample rate
    double limiterRelease = 0.0; // k (50 ms) at the sample rate
    double appliedLimiterDb = 0.0;
};
} // namespace qln
