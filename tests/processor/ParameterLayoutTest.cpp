/*
 * Checks the parameter layout of test::LayoutProcessor against a hand-written table: order,
 * identity, ranges, defaults, choice lists and kinds. It then checks the normalised mapping, step
 * snapping, value-to-text and text-to-value conversion, and how a NaN from a host is absorbed. The
 * table from definitions() drives most tests, so a new parameter needs a new row here in the
 * processor's order. One test ties each parameter to the engine's field table. A last test needs
 * no fixture and calls the text parsers directly with non-finite input.
 */
#include "processor/ParameterLayout.h"

#include "engine/EngineFields.h"
#include "processor/ParameterText.h"

#include "LayoutProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace qln
{
namespace
{
// Built from UTF-8 escape bytes rather than literal characters; ValueToText expects plusMinus
// before the range text, and TextToValue passes both strings to the parser.
const juce::String plusMinus { juce::CharPointer_UTF8 ("\xc2\xb1") };
const juce::String unicodeMinus { juce::CharPointer_UTF8 ("\xe2\x88\x92") };

// How a row's plain values map onto the normalised 0..1 travel: even steps, a logarithmic scale
// rounded to whole hertz, or a list of choices indexed from 0.
enum class Kind
{
    linear,
    hz,
    choice
};

struct Definition
{
    const char* id;
    const char* name;
    Kind kind;
    // Hz rows carry a step of 0, because rounding to whole hertz takes the place of the interval;
    // the mapping test divides by step only for linear and choice rows.
    float minimum, maximum, step, defaultValue; // choices: 0, count - 1, 1, default index
    const char* label;
    // The version hint hosts see: 1 for the first nineteen rows, 2 for the four zone rows.
    int version;
    juce::StringArray choices;
};

// The parameter table as hosts must see it, in creation order.
const std::vector<Definition>& definitions()
{
    // A function-local static, built once on first use and shared by every test; the first test
    // pairs rows with parameters by index.
    static const std::vector<Definition> table {
        { "target", "Target", Kind::linear, -40, -6, 0.1f, -18, "LUFS", 1, {} },
        { "range", "Range", Kind::linear, 0, 18, 0.1f, 9, "dB", 1, {} },
        { "speed", "Speed", Kind::linear, 0, 100, 0.1f, 50, "%", 1, {} },
        { "floor", "Floor", Kind::linear, -70, -30, 0.1f, -50, "dBFS", 1, {} },
        { "tight", "Natural-Tight", Kind::linear, 0, 100, 0.1f, 40, "%", 1, {} },
        { "mode", "Mode", Kind::choice, 0, 1, 1, 0, "", 1, { "Standard", "Pre-Comp" } },
        { "compThreshold", "Comp Threshold", Kind::linear, -40, 0, 0.1f, -24, "dBFS", 1, {} },
        { "compTargetGR", "Comp Target GR", Kind::linear, 1, 10, 0.1f, 4, "dB", 1, {} },
        { "latency", "Latency", Kind::choice, 0, 1, 1, 0, "", 1, { "Studio", "Low Latency" } },
        { "lookahead", "Lookahead", Kind::linear, 5, 30, 1, 15, "ms", 1, {} },
        { "deEss", "De-ess", Kind::linear, 0, 100, 0.1f, 50, "%", 1, {} },
        { "character", "Character", Kind::linear, 0, 100, 0.1f, 0, "%", 1, {} },
        { "characterType", "Character Type", Kind::choice, 0, 2, 1, 0, "", 1, { "Tube", "Tape", "Iron" } },
        { "input", "Input", Kind::linear, -24, 24, 0.1f, 0, "dB", 1, {} },
        { "output", "Output", Kind::linear, -24, 24, 0.1f, 0, "dB", 1, {} },
        { "mix", "Mix", Kind::linear, 0, 100, 0.1f, 100, "%", 1, {} },
        { "bypass", "Bypass", Kind::choice, 0, 1, 1, 0, "", 1, { "Off", "On" } },
        { "delta", "Delta", Kind::choice, 0, 1, 1, 0, "", 1, { "Off", "On" } },
        { "gainOut", "Gain Out", Kind::linear, -18, 18, 0.01f, 0, "dB", 1, {} },
        { "zone", "No-Lift Zone", Kind::choice, 0, 1, 1, 0, "", 2, { "Off", "On" } },
        { "zoneLow", "Zone Low", Kind::hz, 100, 1000, 0, 200, "Hz", 2, {} },
        { "zoneHigh", "Zone High", Kind::hz, 150, 1500, 0, 400, "Hz", 2, {} },
        { "zoneAmount", "Zone Amount", Kind::linear, 0, 100, 0.1f, 50, "%", 2, {} },
    };
    return table;
}

// Float precision of a plain value of this size: a few units in the last place.
float plainTolerance (float value)
{
    // Scales float epsilon by the magnitude, with a floor of 1 so values near zero still get an
    // absolute slack: for -18 this is 4 × 1.19e-7 × 18 ≈ 8.6e-6, and for 0 it is about 4.8e-7.
    return 4.0f * std::numeric_limits<float>::epsilon() * std::max (1.0f, std::abs (value));
}

// Members are built in declaration order, so the framework runtime exists before the processor and
// is torn down after it.
class ParameterLayoutTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    test::LayoutProcessor processor;

    // Renders a plain value as a host display would: converted to its normalised position, then
    // formatted by the parameter, with 0 passed as the maximum length.
    juce::String textOf (const char* id, float plainValue)
    {
        auto& p = processor.parameter (id);
        return p.getText (p.convertTo0to1 (plainValue), 0);
    }

    // The reverse path: the parameter parses the text to a normalised value, which is converted
    // back, so cases can be written in the parameter's own units.
    float valueOfText (const char* id, const juce::String& text)
    {
        auto& p = processor.parameter (id);
        return p.convertFrom0to1 (p.getValueForText (text));
    }
};
} // namespace

// Walks definitions() and the processor's parameter list in step, so a reordered, missing or extra
// parameter fails here; the ASSERTs stop at a failed cast rather than dereferencing null.
TEST_F (ParameterLayoutTest, TwentyThreeParametersInTableOrderWithTheirDefinitions)
{
    const auto& all = processor.getParameters();
    ASSERT_EQ ((std::size_t) all.size(), definitions().size());

    for (std::size_t i = 0; i < definitions().size(); ++i)
    {
        const auto& d = definitions()[i];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[(int) i]);
        ASSERT_NE (p, nullptr) << d.id;

        EXPECT_EQ (p->getParameterID(), d.id) << "position " << i;
        EXPECT_EQ (p->getName (100), d.name) << d.id;
        EXPECT_EQ (p->getLabel(), d.label) << d.id;
        EXPECT_EQ (p->getVersionHint(), d.version) << d.id;
        EXPECT_TRUE (p->isAutomatable()) << d.id;
        EXPECT_FALSE (p->isMetaParameter()) << d.id;

        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, d.minimum) << d.id;
        EXPECT_EQ (range.end, d.maximum) << d.id;
        // Intervals such as 0.1f are compared within a few units in the last place, while the
        // range limits must match exactly.
        EXPECT_FLOAT_EQ (range.interval, d.step) << d.id;
        // The default is compared in plain units after the round trip through normalised storage,
        // which absorbs float rounding of the normalised default.
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), d.defaultValue, plainTolerance (d.defaultValue))
            << d.id;

        if (d.kind == Kind::choice)
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p);
            ASSERT_NE (choice, nullptr) << d.id;
            EXPECT_EQ (choice->choices, d.choices) << d.id;
        }
        else
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr) << d.id;
            // Non-choice rows, hz included, must report an unskewed range, so the logarithmic
            // shape of the hz rows comes from the parameter's own conversion, not from the range's
            // skew.
            EXPECT_EQ (range.skew, 1.0f) << d.id;
            EXPECT_FALSE (range.symmetricSkew) << d.id;
        }
    }
}

// Every parameter but the read-out feeds the engine through the field table, in layout order, with a
// scale that fits its kind: a parameter missing from the table would never reach the engine. Its default
// is the engine's, so a fresh processor asks the engine for exactly its default settings.
TEST_F (ParameterLayoutTest, EveryParameterTheEngineConsumesIsInTheFieldTable)
{
    // Index into engineFields; it advances by one for each consumed parameter, so the field table
    // must list them in the same order, and the check after the loop rules out extra fields.
    std::size_t next = 0;

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        const auto& id = ranged->getParameterID();

        // The single parameter exempt from the field table; every other parameter must find a
        // field.
        if (id == parameterIds::gainOut)
            continue;

        const auto* field = findEngineField (id.toStdString());
        ASSERT_NE (field, nullptr) << id << " is not in the engine's field table";
        ASSERT_LT (next, engineFields.size());
        EXPECT_EQ (field, &engineFields[next++]) << id << " out of layout order";

        const auto isChoice = dynamic_cast<juce::AudioParameterChoice*> (ranged) != nullptr;
        const auto& range = ranged->getNormalisableRange();

        // A choice must map to a flag or an index field; a percent field must span exactly 0 to
        // 100; any other continuous parameter must use the plain scale.
        if (isChoice)
            EXPECT_TRUE (field->scale == FieldScale::flag || field->scale == FieldScale::index) << id;
        else if (field->scale == FieldScale::percent)
            EXPECT_TRUE (range.start == 0.0f && range.end == 100.0f) << id;
        else
            EXPECT_EQ (field->scale, FieldScale::plain) << id;

        // A default-constructed EngineSettings gives the engine's own defaults, read back through
        // the field in parameter units, and the parameter's default must equal it.
        const auto engineDefault = field->parameterValue (EngineSettings {});
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getDefaultValue()), engineDefault, plainTolerance (engineDefault))
            << id;
    }

    EXPECT_EQ (next, engineFields.size());
}

// States, A/B slots and undo entries store normalised values, so this mapping must never change.
TEST_F (ParameterLayoutTest, NormalisedMappingOfEveryParameter)
{
    // None lies exactly halfway between two choices, where the framework rounds to even.
    const float positions[] = { 0.0f, 0.1f, 0.3f, 0.30103f, 0.45f, 0.55f, 0.77f, 1.0f };

    // Every row is sampled at every position; 0.30103 lies next to the zoneLow default's position,
    // ln 2 / ln 10 ≈ 0.30103.
    for (const auto& d : definitions())
    {
        auto& p = processor.parameter (d.id);

        for (const auto x : positions)
        {
            // Linear example: target at x = 0.45 gives -40 + 0.1 × round (0.45 × 34 / 0.1) = -40 +
            // 15.3 = -24.7; a choice such as characterType at 0.77 gives round (1.54) = 2, its
            // last entry.
            float expectedPlain = 0.0f;

            // Hz example: zoneLow at x = 0.55 gives 100 × 10^0.55 ≈ 354.8, rounded to 355 Hz; the
            // clamp keeps the rounding at either end inside the range.
            if (d.kind == Kind::hz)
                expectedPlain = juce::jlimit (
                    d.minimum, d.maximum, (float) std::round (d.minimum * std::pow (d.maximum / d.minimum, x)));
            else // linear and choice: the nearest step
                expectedPlain = d.minimum + d.step * std::round (x * (d.maximum - d.minimum) / d.step);

            const auto plain = p.convertFrom0to1 (x);
            EXPECT_NEAR (plain, expectedPlain, plainTolerance (expectedPlain)) << d.id << " at " << x;

            // The inverse starts from the snapped plain value rather than from x, so convertTo0to1
            // is checked on its own: a log ratio for hz rows, a plain fraction of the span
            // otherwise.
            const auto expectedNormalised = d.kind == Kind::hz
                                                ? std::log (plain / d.minimum) / std::log (d.maximum / d.minimum)
                                                : (plain - d.minimum) / (d.maximum - d.minimum);
            EXPECT_NEAR (p.convertTo0to1 (plain), expectedNormalised, 1.0e-6f) << d.id << " at " << x;
        }
    }

    // Where the zone defaults sit on the travel: ln 2 / ln 10 and ln (8/3) / ln 10.
    EXPECT_NEAR (processor.parameter ("zoneLow").getDefaultValue(), std::log (2.0) / std::log (10.0), 1.0e-6);
    EXPECT_NEAR (processor.parameter ("zoneHigh").getDefaultValue(), std::log (8.0 / 3.0) / std::log (10.0), 1.0e-6);
}

// Sweeps 998 evenly spaced positions from 0 to 1 inclusive, and each plain value must land on its
// grid: whole milliseconds, hundredths of a dB for gainOut, or whole hertz.
TEST_F (ParameterLayoutTest, CoarseParametersMoveInWholeSteps)
{
    struct Case
    {
        const char* id;
        float unitsPerStep;
    }; // plain value x unitsPerStep is a whole number
    const Case cases[] = { { "lookahead", 1.0f }, { "gainOut", 100.0f }, { "zoneLow", 1.0f }, { "zoneHigh", 1.0f } };
    constexpr int positions = 997; // a prime, so the sweep does not line up with the steps

    for (const auto& c : cases)
    {
        auto& p = processor.parameter (c.id);

        for (int i = 0; i <= positions; ++i)
        {
            const auto scaled = p.convertFrom0to1 ((float) i / (float) positions) * c.unitsPerStep;
            // A slack of 1e-3 on the scaled value absorbs float error, yet still catches a value
            // lying more than a thousandth of a step off the grid.
            EXPECT_NEAR (scaled, std::round (scaled), 1.0e-3f) << c.id << " at " << i;
        }
    }
}

// Formats each plain value through textOf; the cases cover signs, the switch to kHz at 1000 Hz,
// choice names and the speed read-out's time in parentheses.
TEST_F (ParameterLayoutTest, ValueToText)
{
    struct Case
    {
        const char* id;
        float value;
        juce::String text;
    };
    // The speed time is 2000 × 0.15^(speed / 100) ms: 0 % gives 2000 ms, 100 % gives 300 ms, and
    // 50 % gives 2000 × √0.15 ≈ 774.6, shown as 775 ms. Positive input and gainOut values carry a
    // plus, and gainOut shows two decimals.
    const Case cases[] = {
        { "target", -18.0f, "-18.0 LUFS" },
        { "range", 18.0f, plusMinus + "18.0 dB" },
        { "range", 9.0f, plusMinus + "9.0 dB" },
        { "speed", 50.0f, "50.0 % (" + juce::String (juce::roundToInt (2000.0 * std::pow (0.15, 0.5))) + " ms)" },
        { "speed", 0.0f, "0.0 % (2000 ms)" },
        { "speed", 100.0f, "100.0 % (300 ms)" },
        { "floor", -50.0f, "-50.0 dBFS" },
        { "tight", 40.0f, "40.0 %" },
        { "mode", 1.0f, "Pre-Comp" },
        { "compThreshold", -24.0f, "-24.0 dBFS" },
        { "compTargetGR", 4.0f, "4.0 dB" },
        { "latency", 1.0f, "Low Latency" },
        { "lookahead", 15.0f, "15 ms" },
        { "characterType", 2.0f, "Iron" },
        { "input", -24.0f, "-24.0 dB" },
        { "input", 24.0f, "+24.0 dB" },
        { "output", 0.0f, "0.0 dB" }, // no sign for zero
        { "gainOut", 1.25f, "+1.25 dB" },
        { "gainOut", -0.5f, "-0.50 dB" },
        { "zone", 1.0f, "On" },
        { "zoneLow", 200.0f, "200 Hz" },
        { "zoneHigh", 999.0f, "999 Hz" },
        { "zoneHigh", 1000.0f, "1.000 kHz" },
        { "zoneHigh", 1500.0f, "1.500 kHz" },
        { "zoneAmount", 50.0f, "50.0 %" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (textOf (c.id, c.value), c.text) << c.id << " at " << c.value;
}

// Parses each text through valueOfText and compares in plain units; a tolerance of zero demands
// the exact snapped value.
TEST_F (ParameterLayoutTest, TextToValue)
{
    // 100 ln (ms / 2000) / ln 0.15: the speed whose rider time is that many milliseconds.
    const auto speedForMs = [] (double ms) { return (float) (100.0 * std::log (ms / 2000.0) / std::log (0.15)); };

    struct Case
    {
        const char* id;
        juce::String text;
        float value;
        float tolerance;
    };
    // Example: 775 ms gives 100 × ln (0.3875) / ln (0.15) ≈ 49.97, rounded here to the 0.1 step as
    // 50.0. Texts without a usable number read 0 and are then clamped: target to its maximum -6,
    // zoneLow to its minimum 100, while input keeps 0, which lies in its range.
    const Case cases[] = {
        { "target", unicodeMinus + "6", -6.0f, 0.0f },
        { "target", "  -12,5 LUFS", -12.0f, 0.0f }, // the comma ends the number
        { "input", "+3 dB", 3.0f, 0.0f },
        { "input", unicodeMinus + "3.5", -3.5f, 1.0e-5f },
        { "range", plusMinus + "9.0 dB", 9.0f, 0.0f },
        { "target", "loud", -6.0f, 0.0f }, // no number reads 0, clamped into the range
        { "target", "nan", -6.0f, 0.0f },  // not a number counts as no number
        { "input", "inf", 0.0f, 0.0f },
        { "input", "-inf dB", 0.0f, 0.0f },
        { "input", "1e999", 0.0f, 0.0f }, // beyond the float range
        { "lookahead", "12.4 ms", 12.0f, 0.0f },
        { "zoneLow", "1k", 1000.0f, 0.0f },
        { "zoneHigh", "1.5 kHz", 1500.0f, 0.0f },
        { "zoneLow", "200 Hz", 200.0f, 0.0f },
        { "zoneLow", "nan", 100.0f, 0.0f },
        { "speed", "120 ms", 100.0f, 0.0f }, // faster than the fastest time: clamped
        { "speed", "3000 ms", 0.0f, 0.0f },
        { "speed", "775 MS", std::round (speedForMs (775.0) * 10.0f) / 10.0f, 1.0e-4f },
        { "speed", "50.0 % (775 ms)", 50.0f, 0.0f }, // a percentage, because it says "%"
        { "speed", "0 ms", 0.0f, 0.0f },
        { "mode", "Pre-Comp", 1.0f, 0.0f },
        { "characterType", "Tape", 1.0f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (valueOfText (c.id, c.text), c.value, c.tolerance) << c.id << " <- \"" << c.text << "\"";
}
// A host's NaN reaches a parameter as it is: the framework's wrappers clamp with comparisons, which NaN
// passes. Whatever its sign or payload, it changes nothing, and the value the processor reads stays.
TEST_F (ParameterLayoutTest, ANaNFromAHostLeavesEveryParameterAsItWas)
{
    // Builds a float from an exact bit pattern with memcpy, the defined way to reinterpret bits in
    // C++, so the list holds NaNs of both signs and of several payloads.
    const auto nanWithBits = [] (std::uint32_t bits)
    {
        float value;
        std::memcpy (&value, &bits, sizeof value);
        return value;
    };
    const std::initializer_list<float> nans { std::numeric_limits<float>::quiet_NaN(),
        -std::numeric_limits<float>::quiet_NaN(), nanWithBits (0x7fc00001u), nanWithBits (0x7fffffffu),
        nanWithBits (0xffc00007u), nanWithBits (0x7f800001u) };

    for (const auto& d : definitions())
    {
        auto& p = processor.parameter (d.id);
        // First moves the parameter to the quarter of its travel opposite its default; a NaN that
        // reset the parameter to its default would then show as a change.
        p.setValueNotifyingHost (p.getDefaultValue() < 0.5f ? 0.75f : 0.25f);
        const auto before = p.getValue();
        // The atomic plain value read through the parameter state; it must stay unchanged along
        // with the normalised value.
        const auto plainBefore = processor.parameters.getRawParameterValue (d.id)->load();

        for (const auto nan : nans)
        {
            p.setValueNotifyingHost (nan);
            EXPECT_EQ (p.getValue(), before) << d.id;
            EXPECT_EQ (processor.parameters.getRawParameterValue (d.id)->load(), plainBefore) << d.id;
            // Even the parameter's own conversion of a NaN must give the stored plain value rather
            // than NaN.
            EXPECT_EQ (p.convertFrom0to1 (nan), plainBefore) << d.id;
        }
    }
}

// No fixture is needed: parseValueText, parseSpeedText and parseHzText are free functions, and
// each must return 0 for every text whose number is NaN, infinite or out of float range. This
// includes a 400-digit run of nines with or without a sign and a unit, and "3e38 kHz", which
// overflows float (about 3.4e38 at most) only after the × 1000.
TEST (ParameterText, ParsersNeverReturnNonFiniteNumbers)
{
    // Long exponents and digit runs overflowed the framework's conversion before they became infinite.
    const std::string longDigits (400, '9');
    const std::string nonFinite[] = { "nan", "-nan", "NaN ms", "inf", "-inf", "+inf", "infk", "1e999", "-1e999 kHz",
        "1e9999999999", "-1e99999999999999999999 dB", longDigits, "-" + longDigits + " ms" };

    for (const auto& text : nonFinite)
    {
        EXPECT_EQ (parseValueText (text), 0.0f) << text;
        EXPECT_EQ (parseSpeedText (text), 0.0f) << text;
        EXPECT_EQ (parseHzText (text), 0.0f) << text;
    }

    // Finite as a number, infinite once scaled to hertz.
    EXPECT_EQ (parseHzText ("3e38 kHz"), 0.0f);
}
} // namespace qln
