#include "ui/Random48.h"

#include <algorithm>

namespace qln::ui
{
namespace
{
constexpr std::uint64_t multiplier = 0x5DEECE66DULL; // drand48's a
constexpr std::uint64_t addend = 11;                 // drand48's c
constexpr std::uint64_t stateMask = (1ULL << 48) - 1;
constexpr int discardedLowBits = 16; // the low bits of an LCG have short periods
constexpr double twoToThe32 = 4294967296.0;
constexpr double largestUnit = 0.9999999;
} // namespace

Random48::Random48 (std::uint64_t seed) noexcept
    : state (seed & stateMask)
{
}

double Random48::nextUnit() noexcept
{
    state = (state * multiplier + addend) & stateMask;
    return std::min (static_cast<double> (state >> discardedLowBits) / twoToThe32, largestUnit);
}
} // namespace qln::ui
