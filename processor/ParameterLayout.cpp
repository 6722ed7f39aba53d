#include "processor/ParameterLayout.h"

#include "processor/ParameterText.h"

#include "engine/EngineFields.h"

#include <cmath>
#include <functional>
#include <memory>

namespace qln
{
namespace
{
using ValueToText = std::function<juce::String (float value, int maximumLength)>;
using TextToValue = std::function<float (const juce::String& text)>;

constexpr int firstVersion = 1;
constexpr int zoneVersion = 2; // the no-lift zone parameters were added in the second version

/** Hosts can send NaN, through the controller or inside a block, and the framework's clamps are
    comparisons that NaN passes. Every value a parameter takes passes its range's legal-value snap last,
    so the snap is where a NaN stops: the parameter keeps `current()`, and nothing stores or saves a NaN
    (a choice would otherwise take an arbitrary index from the NaN's bits). The returned range only wraps
    `plain`, so finite values map and snap exactly as before, and the interval (the steps hosts see)
    stays. */
juce::NormalisableRange<float> keepingValueOnNaN (
    const juce::NormalisableRange<float>& plain, std::function<float()> current)
{
    juce::NormalisableRange<float> guarded { plain.start, plain.end,
        [plain] (float, float, float proportion) { return plain.convertFrom0to1 (proportion); },
        [plain] (float, float, float value) { return plain.convertTo0to1 (value); },
        [plain, current = std::move (current)] (float, float, float value)
        { return std::isnan (value) ? current() : plain.snapToLegalValue (value); } };
    guarded.interval = plain.interval;
    return guarded;
}

std::unique_ptr<juce::AudioParameterFloat> keepingValueOnNaN (std::unique_ptr<juce::AudioParameterFloat> parameter)
{
    parameter->range = keepingValueOnNaN (parameter->range, [&p = *parameter] { return p.get(); });
    return parameter;
}

/** The framework's choice parameter keeps its range to itself; every mapping goes through
    getNormalisableRange, so this one hands out the guarded copy. */
class ChoiceKeepingValueOnNaN final : public juce::AudioParameterChoice
{
public:
    ChoiceKeepingValueOnNaN (const juce::ParameterID& identifier, const juce::String& displayName,
        const juce::StringArray& choiceTexts, int defaultIndex)
        : juce::AudioParameterChoice (identifier, displayName, choiceTexts, defaultIndex)
        , guarded (keepingValueOnNaN (
              juce::AudioParameterChoice::getNormalisableRange(), [this] { return (float) getIndex(); }))
    {
    }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return guarded; }

private:
    const juce::NormalisableRange<float> guarded;
};

std::unique_ptr<juce::AudioParameterFloat> floatParam (const juce::String& identifier, const juce::String& name,
    float minimum, float maximum, float step, float defaultValue, const juce::String& unitLabel,
    ValueToText valueToText, TextToValue textToValue, int versionHint)
{
    return keepingValueOnNaN (
        std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { identifier, versionHint }, name,
            juce::NormalisableRange<float> (minimum, maximum, step), defaultValue,
            juce::AudioParameterFloatAttributes()
                .withLabel (unitLabel)
                .withStringFromValueFunction (std::move (valueToText))
                .withValueFromStringFunction (std::move (textToValue))));
}

/** Frequencies sweep evenly in octaves and always land on whole hertz. */
juce::NormalisableRange<float> logarithmicHzRange (float lowHz, float highHz)
{
    // A NaN passes through to the snap, which keeps the parameter's value; made a whole number it would
    // land on an arbitrary edge.
    const auto fromZeroToOne = [] (float lo, float hi, float proportion)
    {
        return std::isnan (proportion)
                   ? proportion
                   : juce::jlimit (lo, hi, (float) juce::roundToInt (lo * std::pow (hi / lo, proportion)));
    };

    // Left unclamped: the framework clamps the proportion itself.
    const auto toZeroToOne = [] (float lo, float hi, float hz) { return std::log (hz / lo) / std::log (hi / lo); };

    const auto snapToLegal = [] (float lo, float hi, float hz)
    { return juce::jlimit (lo, hi, (float) juce::roundToInt (hz)); };

    return { lowHz, highHz, fromZeroToOne, toZeroToOne, snapToLegal };
}

std::unique_ptr<juce::AudioParameterFloat> hzParam (
    const juce::String& identifier, const juce::String& name, float minimumHz, float maximumHz, float defaultHz)
{
    return keepingValueOnNaN (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { identifier, zoneVersion }, name, logarithmicHzRange (minimumHz, maximumHz), defaultHz,
        juce::AudioParameterFloatAttributes()
            .withLabel ("Hz")
            .withStringFromValueFunction ([] (float hz, int) { return hzText (hz); })
            .withValueFromStringFunction ([] (const juce::String& text) { return parseHzText (text); })));
}

/** The default of a parameter the engine consumes: the engine's own default, in the parameter's units. */
float engineDefault (const char* identifier)
{
    static constexpr EngineSettings defaults;
    const auto* field = findEngineField (identifier);
    jassert (field != nullptr); // every identifier passed here is in the field table
    return field != nullptr ? field->parameterValue (defaults) : 0.0f;
}

std::unique_ptr<juce::AudioParameterChoice> choiceParam (
    const char* identifier, const juce::String& name, const juce::StringArray& choices, int versionHint)
{
    return std::make_unique<ChoiceKeepingValueOnNaN> (
        juce::ParameterID { identifier, versionHint }, name, choices, (int) engineDefault (identifier));
}

/** A limit shared with the engine, as the float the parameter's range holds. */
constexpr float limit (double value) { return (float) value; }

ValueToText oneDecimal (const juce::String& unit)
{
    return [unit] (float value, int) { return oneDecimalText (value, unit); };
}

ValueToText signedDb (int decimals)
{
    return [decimals] (float value, int) { return signedDbText (value, decimals); };
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    namespace id = parameterIds;
    const juce::StringArray offOn { "Off", "On" };
    const ValueToText rangeText = [] (float value, int) { return plusMinusDbText (value); };
    const ValueToText speedValueText = [] (float value, int) { return speedText (value); };
    const TextToValue valueParser = [] (const juce::String& text) { return parseValueText (text); };
    const TextToValue speedParser = [] (const juce::String& text) { return parseSpeedText (text); };
    const ValueToText msText = [] (float value, int) { return lookaheadText (value); };
    constexpr auto v1 = firstVersion;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // identifier, name, minimum, maximum, step, default, unit, value to text, text to value, version.
    // New parameters are appended at the end (see parameterIds): slots and states are positional.
    layout.add (floatParam (id::target, "Target", limit (minTargetLufs), limit (maxTargetLufs), 0.1f,
                    engineDefault (id::target), "LUFS", oneDecimal ("LUFS"), valueParser, v1),
        floatParam (id::range, "Range", 0.0f, limit (maxRangeDb), 0.1f, engineDefault (id::range), "dB", rangeText,
            valueParser, v1),
        floatParam (
            id::speed, "Speed", 0.0f, 100.0f, 0.1f, engineDefault (id::speed), "%", speedValueText, speedParser, v1),
        floatParam (id::floor, "Floor", limit (minFloorDb), limit (maxFloorDb), 0.1f, engineDefault (id::floor), "dBFS",
            oneDecimal ("dBFS"), valueParser, v1),
        floatParam (id::tight, "Natural-Tight", 0.0f, 100.0f, 0.1f, engineDefault (id::tight), "%", oneDecimal ("%"),
            valueParser, v1),
        choiceParam (id::mode, "Mode", { "Standard", "Pre-Comp" }, v1),
        floatParam (id::compThreshold, "Comp Threshold", -40.0f, 0.0f, 0.1f, engineDefault (id::compThreshold), "dBFS",
            oneDecimal ("dBFS"), valueParser, v1),
        floatParam (id::compTargetGR, "Comp Target GR", 1.0f, 10.0f, 0.1f, engineDefault (id::compTargetGR), "dB",
            oneDecimal ("dB"), valueParser, v1),
        choiceParam (id::latency, "Latency", { "Studio", "Low Latency" }, v1),
        floatParam (id::lookahead, "Lookahead", limit (minLookaheadMs), limit (maxLookaheadMs), 1.0f,
            engineDefault (id::lookahead), "ms", msText, valueParser, v1),
        floatParam (
            id::deEss, "De-ess", 0.0f, 100.0f, 0.1f, engineDefault (id::deEss), "%", oneDecimal ("%"), valueParser, v1),
        floatParam (id::character, "Character", 0.0f, 100.0f, 0.1f, engineDefault (id::character), "%",
            oneDecimal ("%"), valueParser, v1),
        choiceParam (id::characterType, "Character Type", { "Tube", "Tape", "Iron" }, v1),
        floatParam (id::input, "Input", -limit (maxTrimDb), limit (maxTrimDb), 0.1f, engineDefault (id::input), "dB",
            signedDb (1), valueParser, v1),
        floatParam (id::output, "Output", -limit (maxTrimDb), limit (maxTrimDb), 0.1f, engineDefault (id::output), "dB",
            signedDb (1), valueParser, v1),
        floatParam (
            id::mix, "Mix", 0.0f, 100.0f, 0.1f, engineDefault (id::mix), "%", oneDecimal ("%"), valueParser, v1),
        choiceParam (id::bypass, "Bypass", offOn, v1), choiceParam (id::delta, "Delta", offOn, v1),
        floatParam (id::gainOut, "Gain Out", -18.0f, 18.0f, 0.01f, 0.0f, "dB", signedDb (2), valueParser, v1),
        choiceParam (id::zone, "No-Lift Zone", offOn, zoneVersion),
        hzParam (id::zoneLow, "Zone Low", limit (minZoneLowHz), limit (maxZoneLowHz), engineDefault (id::zoneLow)),
        hzParam (id::zoneHigh, "Zone High", limit (minZoneHighHz), limit (maxZoneHighHz), engineDefault (id::zoneHigh)),
        floatParam (id::zoneAmount, "Zone Amount", 0.0f, 100.0f, 0.1f, engineDefault (id::zoneAmount), "%",
            oneDecimal ("%"), valueParser, zoneVersion));

    return layout;
}
} // namespace qln
