#pragma once

#include "engine/EngineSettings.h"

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
    const char* name; // the EngineSettings member's name, which is also its parameter's identifier
    FieldScale scale;
    double EngineSettings::*number = nullptr; // plain and percent
    bool EngineSettings::*flag = nullptr;
    std::int32_t EngineSettings::*index = nullptr;

    /** The field from its parameter's plain value, scaled as `scale` says. Real-time safe. */
    void setFromParameter (EngineSettings& settings, float plainValue) const noexcept;

    /** The field in the engine's own units: numbers as they are, a flag true for anything but 0, an
        index as the whole number nearest `value`. Real-time safe. */
    void setFromEngineValue (EngineSettings& settings, double value) const noexcept;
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
    A field added to EngineSettings goes here, or no parameter will ever reach it. */
inline constexpr std::array engineFields {
    detail::plainField ("target", &EngineSettings::target),
    detail::plainField ("range", &EngineSettings::range),
    detail::percentField ("speed", &EngineSettings::speed),
    detail::plainField ("floor", &EngineSettings::floor),
    detail::percentField ("tight", &EngineSettings::tight),
    detail::flagField ("mode", &EngineSettings::mode),
    detail::plainField ("compThreshold", &EngineSettings::compThreshold),
    detail::plainField ("compTargetGR", &EngineSettings::compTargetGR),
    detail::flagField ("latency", &EngineSettings::latency),
    detail::plainField ("lookahead", &EngineSettings::lookahead),
    detail::percentField ("deEss", &EngineSettings::deEss),
    detail::percentField ("character", &EngineSettings::character),
    detail::indexField ("characterType", &EngineSettings::characterType),
    detail::plainField ("input", &EngineSettings::input),
    detail::plainField ("output", &EngineSettings::output),
    detail::percentField ("mix", &EngineSettings::mix),
    detail::flagField ("bypass", &EngineSettings::bypass),
    detail::flagField ("delta", &EngineSettings::delta),
    detail::flagField ("zone", &EngineSettings::zone),
    detail::plainField ("zoneLow", &EngineSettings::zoneLow),
    detail::plainField ("zoneHigh", &EngineSettings::zoneHigh),
    detail::percentField ("zoneAmount", &EngineSettings::zoneAmount),
};

/** The field of that name, or nullptr. */
const EngineField* findEngineField (std::string_view name) noexcept;

/** `settings` with every number that is not finite replaced by its default: a host, typed text or a
    stored state may deliver NaN or infinity, and one such value must never reach the engine's state. */
EngineSettings withFiniteValues (EngineSettings settings) noexcept;
} // namespace qln
