/*
 * Converts between a parameter's plain value and its EngineSettings member through the member
 * pointer each EngineField holds, with the field's scale choosing both the pointer and the
 * conversion. Name lookup walks engineFields in order, and withFiniteValues walks the same list to
 * repair numbers.
 */
#include "engine/EngineFields.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace qln
{
namespace
{
constexpr double percent = 100.0;
constexpr float choiceThreshold = 0.5f; // choice indices 0/1 as flags
} // namespace

void EngineField::setFromParameter (EngineSettings& settings, float plainValue) const noexcept
{
    switch (scale)
    {
        case FieldScale::plain: settings.*number = (double) plainValue; break;
        // The parameter's 0..100 becomes 0..1: 50 gives 0.5.
        case FieldScale::percent: settings.*number = (double) plainValue / percent; break;
        // A choice index 0 gives false and 1 gives true.
        case FieldScale::flag: settings.*flag = plainValue >= choiceThreshold; break;
        // Rounds to the nearest whole index: 1.6 gives 2.
        case FieldScale::index: settings.*index = juce::roundToInt (plainValue); break;
    }
}

void EngineField::setFromEngineValue (EngineSettings& settings, double value) const noexcept
{
    switch (scale)
    {
        case FieldScale::plain:
        // Engine values are already in 0..1, so a percent field is stored undivided here, unlike
        // in setFromParameter.
        case FieldScale::percent: settings.*number = value; break;
        case FieldScale::flag: settings.*flag = value != 0.0; break;
        case FieldScale::index: settings.*index = juce::roundToInt (value); break;
    }
}

float EngineField::parameterValue (const EngineSettings& settings) const noexcept
{
    switch (scale)
    {
        case FieldScale::plain: return (float) (settings.*number);
        case FieldScale::percent: return (float) (settings.*number * percent);
        case FieldScale::flag: return settings.*flag ? 1.0f : 0.0f;
        case FieldScale::index: return (float) (settings.*index);
    }

    // Reached only if scale holds a value outside the four enumerators.
    return 0.0f;
}

const EngineField* findEngineField (std::string_view name) noexcept
{
    for (const auto& field : engineFields)
        if (name == field.name)
            return &field;

    return nullptr;
}

EngineSettings withFiniteValues (EngineSettings settings) noexcept
{
    static constexpr EngineSettings defaults;

    // Flag and index fields have a null number pointer and are skipped, since only the doubles can
    // be non-finite.
    for (const auto& field : engineFields)
        if (field.number != nullptr && ! std::isfinite (settings.*field.number))
            settings.*field.number = defaults.*field.number;

    return settings;
}
} // namespace qln
