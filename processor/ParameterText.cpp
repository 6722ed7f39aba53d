#include "processor/ParameterText.h"

#include "engine/EngineSettings.h"
#include "platform/NumberReading.h"

#include <cmath>

namespace qln
{
namespace
{
// Built from UTF-8 explicitly: a plain literal would depend on the compiler's source character set.
const juce::String plusMinus { juce::CharPointer_UTF8 ("\xc2\xb1") };        // U+00B1
const juce::String unicodeMinus { juce::CharPointer_UTF8 ("\xe2\x88\x92") }; // U+2212

constexpr double maxPercent = 100.0;
constexpr double msPerSecond = 1000.0;
constexpr float hzPerKhz = 1000.0f;
constexpr float khzThresholdHz = 999.5f; // from here the whole-hertz text would read "1000 Hz"

float finiteOrZero (float value) noexcept { return std::isfinite (value) ? value : 0.0f; }
} // namespace

juce::String signedNumberText (float value, int decimals, const juce::String& minusSign, const juce::String& zeroSign)
{
    const auto& sign = value > 0.0f ? juce::String ("+") : value < 0.0f ? minusSign : zeroSign;
    return sign + juce::String ((double) std::abs (value), decimals);
}

juce::String signedDbText (float valueDb, int decimals)
{
    return signedNumberText (valueDb, decimals, "-", {}) + " dB";
}

juce::String oneDecimalText (float value, const juce::String& unit)
{
    return juce::String ((double) value, 1) + " " + unit;
}

juce::String plusMinusDbText (float valueDb) { return plusMinus + juce::String ((double) valueDb, 1) + " dB"; }

juce::String riderTimeText (float percent)
{
    return juce::String (juce::roundToInt (msPerSecond * riderTimeConstantSeconds (percent / maxPercent))) + " ms";
}

juce::String speedText (float percent)
{
    return juce::String ((double) percent, 1) + " % (" + riderTimeText (percent) + ")";
}

juce::String lookaheadText (float ms) { return juce::String (juce::roundToInt (ms)) + " ms"; }

juce::String hzText (float hz)
{
    if (hz < khzThresholdHz)
        return juce::String (juce::roundToInt (hz)) + " Hz";

    return juce::String ((double) (hz / hzPerKhz), 3) + " kHz";
}

float parseValueText (const juce::String& text)
{
    auto cleaned = text.trim().removeCharacters (plusMinus).replace (unicodeMinus, "-").trimStart();

    if (cleaned.startsWithChar ('+'))
        cleaned = cleaned.substring (1);

    // The host's or the user's text: read by our checked reading (the framework's conversion overflows on
    // a long exponent), then checked as a float, where a finite double beyond its range becomes infinity.
    return finiteOrZero ((float) readLeadingNumber (cleaned).value_or (0.0));
}

float parseSpeedText (const juce::String& text)
{
    const auto value = parseValueText (text);

    if (text.containsIgnoreCase ("ms") && ! text.containsChar ('%') && value > 0.0f)
        return (float) (maxPercent * speedForRiderTimeConstant (value / msPerSecond));

    return value;
}

float parseHzText (const juce::String& text)
{
    const auto value = parseValueText (text);
    return text.containsIgnoreCase ("k") ? finiteOrZero (value * hzPerKhz) : value;
}
} // namespace qln
