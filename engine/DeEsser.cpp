#include "engine/DeEsser.h"

#include "engine/GainMath.h"

#include <algorithm>
#include <cmath>

namespace qln
{
namespace
{
constexpr double defaultSampleRate = 44100.0, defaultControlRate = 1000.0;
constexpr double attackSeconds = 0.001, releaseSeconds = 0.04; // control rate
constexpr double smoothingSeconds = 0.0005;                    // sample rate

// Up to 10 dB off the band above the low-pass as the high band's share goes from 15 % to 45 %.
constexpr double maxReductionDb = 10.0, shareStart = 0.15, shareSpan = 0.3;
constexpr double lowPassHz = 5000.0, lowPassMaxFraction = 0.4;
constexpr double butterworthQ = 0.7071;
} // namespace

void DeEsser::prepare (double sampleRate, double controlRate) noexcept
{
    const double rate = gainmath::usableRate (sampleRate, defaultSampleRate);
    const double stepRate = gainmath::usableRate (controlRate, defaultControlRate);

    deEssAttack = gainmath::onePoleCoefficient (attackSeconds, stepRate);
    deEssRelease = gainmath::onePoleCoefficient (releaseSeconds, stepRate);
    deEssSmoothing = gainmath::onePoleCoefficient (smoothingSeconds, rate);

    // What lies above this low-pass is the sibilance the de-esser turns down.
    deEssFilters.setCoefficients (designLowPass (std::min (lowPassMaxFraction * rate, lowPassHz), butterworthQ, rate));
    reset();
}

void DeEsser::reset() noexcept
{
    deEssDb = 0.0;
    deEssGain = deEssGainTarget = 1.0;
    deEssFilters.reset();
}

void DeEsser::setAmount (double amount) noexcept
{
    if (std::isfinite (amount))
        deEssAmount = std::clamp (amount, 0.0, 1.0);
}

void DeEsser::controlStep (double voiceActivity, double highShare) noexcept
{
    // The more of the recent energy lies in the high band, the more it is turned down.
    const double wanted =
        voiceActivity > 0.0 ? deEssAmount * maxReductionDb * std::clamp ((highShare - shareStart) / shareSpan, 0.0, 1.0)
                            : 0.0;
    deEssDb += (wanted > deEssDb ? deEssAttack : deEssRelease) * (wanted - deEssDb);
    deEssGainTarget = deEssDb == 0.0 ? 1.0 : gainmath::dbToGain (-deEssDb); // 10^0, without the pow
}

Biquad DeEsser::lowPass() const noexcept
{
    Biquad design;
    design.b0 = deEssFilters.b0[0];
    design.b1 = deEssFilters.b1[0];
    design.b2 = deEssFilters.b2[0];
    design.a1 = deEssFilters.a1[0];
    design.a2 = deEssFilters.a2[0];
    return design;
}
} // namespace qln
