#pragma once

#include <cmath>
#include <numbers>

namespace qln
{
/** The character stage's saturation types, as the "characterType" choice numbers them. */
namespace characterType
{
constexpr int tube = 0; // "Tube": biased tanh, asymmetric, even harmonics
constexpr int tape = 1; // "Tape": soft rational curve
constexpr int iron = 2; // "Iron": plain tanh, odd harmonics
} // namespace characterType

namespace saturationDetail
{
// Tube shifts its tanh by this bias; the curve is then moved back to pass through 0 and scaled to
// slope 1 there, so that quiet signals pass unchanged whatever the type.
constexpr double tubeBias = 0.45;
constexpr double tanhOfTubeBias = 0.4218990052500079;                     // tanh (0.45)
constexpr double tubeSlopeAtZero = 1.0 - tanhOfTubeBias * tanhOfTubeBias; // sech^2 (0.45)
constexpr double tapeKnee = 0.7;
constexpr double logCoshLinearAbove = 18.0; // log1p (exp (-36)) is below double precision next to 18
} // namespace saturationDetail

/** ln (cosh x), computed without overflow for any finite x. */
inline double logCosh (double x) noexcept
{
    const double a = std::abs (x);
    if (a > saturationDetail::logCoshLinearAbove)
        return a - std::numbers::ln2;
    return a + std::log1p (std::exp (-2.0 * a)) - std::numbers::ln2;
}

/** The saturation curve of a type (characterType): value 0 and slope 1 at x = 0 for every type; a type
    outside 0..2 is the identity. Real-time safe. */
inline double saturate (int type, double x) noexcept
{
    using namespace saturationDetail;
    switch (type)
    {
        case characterType::tube: return (std::tanh (x + tubeBias) - tanhOfTubeBias) / tubeSlopeAtZero;
        case characterType::tape: return x / (1.0 + tapeKnee * std::abs (x));
        case characterType::iron: return std::tanh (x);
        default: return x;
    }
}

/** An antiderivative of saturate() in x, for the anti-aliased (first-order antiderivative) saturator.
    Real-time safe. */
inline double saturateIntegral (int type, double x) noexcept
{
    using namespace saturationDetail;
    switch (type)
    {
        case characterType::tube: return (logCosh (x + tubeBias) - tanhOfTubeBias * x) / tubeSlopeAtZero;
        case characterType::tape:
        {
            const double a = std::abs (x);
            return a / tapeKnee - std::log1p (tapeKnee * a) / (tapeKnee * tapeKnee);
        }
        case characterType::iron: return logCosh (x);
        default: return x * x / 2.0;
    }
}

/** The modified Bessel function of the first kind, order 0, by its power series to the 32nd term;
    accurate to double precision for the Kaiser windows used here (x up to about 10). */
double besselI0 (double x) noexcept;
} // namespace qln
