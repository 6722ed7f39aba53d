#pragma once

#include "engine/BiquadLanes.h"

namespace qln
{
/** The de-esser: the part of the levelled signal above a 5 kHz low-pass is turned down by up to 10 dB,
    the more the larger the high band's share of the recent input energy.

    Once per control step the wanted reduction is followed with 1 ms attack and 40 ms release; per sample
    the gain glides to it (0.5 ms) and the band above the low-pass (the signal less its low-passed part)
    is scaled by it. The low-pass always runs, so the de-esser comes in without a click.

    Thread: whoever runs the engine. Plain numbers; nothing allocates. */
class DeEsser
{
public:
    /** The low-pass for the sample rate (a Butterworth at min (0.4 fs, 5000 Hz)) and the smoothing
        coefficients at the sample and control rates; resets. Rates that are not gainmath::isUsableRate count
        as 44100 and 1000. */
    void prepare (double sampleRate, double controlRate) noexcept;

    /** No reduction, filter states 0; constants and the amount stay. */
    void reset() noexcept;

    /** The deEss setting, clamped to 0..1: 1 allows the full 10 dB. */
    void setAmount (double amount) noexcept;

    /** One control step of the input detector: a voiced step with the high band's share of the raw
        energy over the newest steps. */
    void controlStep (double voiceActivity, double highShare) noexcept;

    /** One sample frame (a stereo pair in one vector, or a mono sample): returns it de-essed. */
    template <typename Frame>
    Frame process (Frame w) noexcept
    {
        deEssGain += (deEssGainTarget - deEssGain) * deEssSmoothing;
        const Frame l = lanes::runFrame (deEssFilters, w);
        return w - (1.0 - deEssGain) * (w - l); // the part above the low-pass scaled
    }

    /** The smoothed reduction, dB (what the meter shows). */
    double reductionDb() const noexcept { return deEssDb; }
    /** The gain applied to the band above the low-pass now. */
    double gain() const noexcept { return deEssGain; }
    double amount() const noexcept { return deEssAmount; }
    /** The low-pass design both channels run. */
    Biquad lowPass() const noexcept;

private:
    lanes::BiquadPair deEssFilters;
    double deEssAmount = 0.5;
    double deEssDb = 0.0, deEssGainTarget = 1.0, deEssGain = 1.0;
    double deEssAttack = 0.0, deEssRelease = 0.0; // control rate
    double deEssSmoothing = 0.0;                  // sample rate
};
} // namespace qln
