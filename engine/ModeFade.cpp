#include "engine/ModeFade.h"

#include "engine/GainMath.h"

#include <algorithm>
#include <cmath>

namespace qln
{
namespace
{
constexpr double defaultSampleRate = 44100.0;
constexpr double halfSeconds = 0.005; // each half of the fade
} // namespace

void ModeFade::prepare (double sampleRate) noexcept
{
    const double rate = gainmath::usableRate (sampleRate, defaultSampleRate);
    fadeStep = 1.0 / std::max (halfSeconds * rate, 1.0);
    reset();
}

void ModeFade::reset() noexcept
{
    fadeState = idle;
    fadeGain = 1.0;
}
} // namespace qln
