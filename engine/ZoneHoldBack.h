#pragma once

#include "engine/BiquadLanes.h"
#include "engine/ZoneBand.h"

#include <cmath>

namespace qln
{
/** The no-lift zone's hold-back: while the engine lifts (a gain g above 1), the zone band is lifted by
    g^(1 - amount) only, so a boomy low-mid range does not grow with the rest.

    Per sample it glides the amount to its target (10 ms) and subtracts the share 1 - g^-amount of the
    lifted zone band, taken by a band-pass between the zone's edges. Once per control step the edges
    glide in the log domain (20 ms) towards new settings, and the engine's gain is raised a little (at
    most 3 dB) so that the whole, with the zone held back, still reaches the target loudness; how much
    depends on the zone band's share of the voice, smoothed over 0.3 s of voiced time.

    The band-pass always runs, so the zone can come in without a click. Its coefficients come from the
    engine (which also gives them to the input detector's zone section): setFilterCoefficients().

    Thread: whoever runs the engine. Plain numbers; nothing allocates. */
class ZoneHoldBack
{
public:
    /** The smoothing coefficients at the sample and control rates (rates that are not gainmath::isUsableRate:
        44100 and 1000); resets. */
    void prepare (double sampleRate, double controlRate) noexcept;

    /** Filter states, share and hold-back 0; the amount at its target and the band at the target band.
        Coefficients stay: the engine designs them from current() again. */
    void reset() noexcept;

    /** The zone edge settings (either order, see makeZoneBand()): the band the edges glide to. */
    void setBand (double lowHz, double highHz) noexcept;
    /** The hold-back amount the smoothing glides to, clamped to 0..1 (0 while the zone is off). */
    void setAmount (double amount) noexcept;
    /** Jumps to the target band (no glide). */
    void jumpToTarget() noexcept { zoneCurrent = zoneTarget; }

    /** New band-pass coefficients on both channels; the states continue. */
    void setFilterCoefficients (const Biquad& design) noexcept { zoneFilters.setCoefficients (design); }

    /** Control step, first half: moves the edges towards the target band. Returns true when the band
        moved, so the engine designs the filters from current() again. */
    bool glide() noexcept;

    /** Control step, second half: smooths the zone's share of the voice and returns the engine's gain
        gainDb raised so that the overall loudness still arrives (by at most 3 dB). */
    double controlStep (double voiceActivity, double zoneShare, double gainDb) noexcept;

    /** One sample frame d (a stereo pair in one vector, or a mono sample) at linear gain g: returns d x g
        with the zone band held back. */
    template <typename Frame>
    Frame process (Frame d, double g) noexcept
    {
        zoneAmount += (zoneAmountTarget - zoneAmount) * smoothing;
        if (std::abs (zoneAmountTarget - zoneAmount) < amountSnap)
            zoneAmount = zoneAmountTarget;

        // The zone band is lifted by g^(1 - zoneAmount) only: subtract o of its lifted part.
        const double o = (zoneAmount > 0.0 && g > 1.0) ? 1.0 - std::pow (g, -zoneAmount) : 0.0;
        zoneLift = o > 0.0 ? g : 0.0;

        const Frame b = lanes::runFrame (zoneFilters, d);
        Frame w = d * g;
        if (o > 0.0)
            w -= (o * g) * b;
        return w;
    }

    /** The hold-back of the last sample, dB (0 when none), stored for the meter. Once per block: it is
        not worth a logarithm per sample. */
    double updateHoldBack() noexcept;

    const ZoneBand& current() const noexcept { return zoneCurrent; }
    const ZoneBand& target() const noexcept { return zoneTarget; }
    double amount() const noexcept { return zoneAmount; }
    double amountTarget() const noexcept { return zoneAmountTarget; }
    double shareSmoothed() const noexcept { return zoneShareSmoothed; }
    double holdBackDb() const noexcept { return zoneHoldBackDb; }

private:
    static constexpr double amountSnap = 1.0e-7;

    lanes::BiquadPair zoneFilters;
    ZoneBand zoneTarget, zoneCurrent;
    double zoneAmount = 0.0, zoneAmountTarget = 0.0;
    double zoneShareSmoothed = 0.0, zoneHoldBackDb = 0.0;
    double zoneLift = 0.0;                            // the last sample's gain while the zone was held back, else 0
    double smoothing = 0.0;                           // k (10 ms) at the sample rate
    double zoneGlide = 0.0, zoneShareSmoothing = 0.0; // control rate
};
} // namespace qln
