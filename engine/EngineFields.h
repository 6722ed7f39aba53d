#pragma once

#include "engine/EngineSettings.h"
#include "engine/ParameterIds.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace qln
{
/** How a parameter's plain value becomes its EngineSettings field. */
enum class FieldScale
{
    plain,   // the value as it is (dB, LUFS, ms, Hz)
    percent, // 0..100 becomes 0..1
    flag,    // a choice index: on from 0.5
    index    // a choice index made a whole number
};

/** One field of EngineSettings with the parameter that feeds it. Exactly one of the three member
    pointers is set, the one the scale calls for. */
struct EngineField
{
    const char* name; // its parameter's identifier, which is also the EngineSettings member's name
    FieldScale scale;
    double EngineSettings::*number = nullptr; // plain and percent
    bool EngineSettings::*flag = nullptr;
    std::int32_t EngineSettings::*index = nullptr;

    /** The field from its parameter's plain value, scaled as `scale` says. Real-time safe. */
    void setFromParameter (EngineSettings& settings, float plainValue) const noexcept;

    /** The field in the engine's own units: numbers as they are, a flag true for anything but 0, an
        index as the whole number nearest `value`. Real-time safe. */
    void setFromEngineValue (EngineSettings& settings, double value) const noexcept;

    /** The field of `settings` as its parameter's plain value, the inverse of setFromParameter: a
        percentage times 100, a flag 0 or 1, an index as it is. The layout's defaults come from here. */
    float parameterValue (const EngineSettings& settings) const noexcept;
};

namespace detail
{
constexpr EngineField plainField (const char* name, double EngineSettings::*member)
{
    return { name, FieldScale::plain, member };
}
constexpr EngineField percentField (const char* name, double EngineSettings::*member)
{
    return { name, FieldScale::percent, member };
}
constexpr EngineField flagField (const char* name, bool EngineSettings::*member)
{
    return { name, FieldScale::flag, nullptr, member };
}
constexpr EngineField indexField (const char* name, std::int32_t EngineSettings::*member)
{
    return { name, FieldScale::index, nullptr, nullptr, member };
}
} // namespace detail

/** Every field the engine consumes, in the parameters' layout order: the one list behind the settings
    snapshot, the non-finite guard, the processor's raw-value pointers and the render tool's fields.
    A field added to EngineSettings goes here, or no parameter will ever reach it; its parameter is
    appended to the layout, so its entry is appended here too. */
inline constexpr std::array engineFields {
    detail::plainField (parameterIds::target, &EngineSettings::target),
    detail::plainField (parameterIds::range, &EngineSettings::range),
    detail::percentField (parameterIds::speed, &EngineSettings::speed),
    detail::plainField (parameterIds::floor, &EngineSettings::floor),
    detail::percentField (parameterIds::tight, &EngineSettings::tight),
    detail::flagField (parameterIds::mode, &EngineSettings::mode),
    detail::plainField (parameterIds::compThreshold, &EngineSettings::compThreshold),
    detail::plainField (parameterIds::compTargetGR, &EngineSettings::compTargetGR),
    detail::flagField (parameterIds::latency, &EngineSettings::latency),
    detail::plainField (parameterIds::lookahead, &EngineSettings::lookahead),
    detail::percentField (parameterIds::deEss, &EngineSettings::deEss),
    detail::percentField (parameterIds::character, &EngineSettings::character),
    detail::indexField (parameterIds::characterType, &EngineSettings::characterType),
    detail::plainField (parameterIds::input, &EngineSettings::input),
    detail::plainField (parameterIds::output, &EngineSettings::output),
    detail::percentField (parameterIds::mix, &EngineSettings::mix),
    detail::flagField (parameterIds::bypass, &EngineSettings::bypass),
    detail::flagField (parameterIds::delta, &EngineSettings::delta),
    detail::flagField (parameterIds::zone, &EngineSettings::zone),
    detail::plainField (parameterIds::zoneLow, &EngineSettings::zoneLow),
    detail::plainField (parameterIds::zoneHigh, &EngineSettings::zoneHigh),
    detail::percentField (parameterIds::zoneAmount, &EngineSettings::zoneAmount),
};

/** The field of that name, or nullptr. */
const EngineField* findEngineField (std::string_view name) noexcept;

/** `settings` with every number that is not finite replaced by its default: a host, typed text or a
    stored state may deliver NaN or infinity, and one such value must never reach the engine's state. */
EngineSettings withFiniteValues (EngineSettings settings) noexcept;
} // namespace qln
