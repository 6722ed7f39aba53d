#pragma once

#include <juce_core/juce_core.h>

namespace qln
{
/** Text conversions of the parameters: what hosts show for a value and what a typed text sets.

    Value texts use the ASCII minus ("-24.0 dB"); the editor applies its own typographic minus. The
    parsers accept both the ASCII and the Unicode minus (U+2212) and never return a non-finite number:
    a text that reads as NaN or infinity counts as no number (0), so typed text can never put NaN into a
    parameter. All functions are pure and allocate only for the returned string; message thread or any
    thread the host asks from, never the audio thread. */

/** The one rule of the signed dB texts, the hosts' and the editor's: "+" above zero, `minusSign` below
    it, `zeroSign` at zero, then the magnitude with `decimals` decimals. Hosts get the ASCII minus and no
    sign at zero; the editor passes its typographic minus and its own zero. */
juce::String signedNumberText (float value, int decimals, const juce::String& minusSign, const juce::String& zeroSign);

/** "+" for values above 0, the value with `decimals` decimals, then " dB": +3.0 dB, 0.0 dB, -3.0 dB. */
juce::String signedDbText (float valueDb, int decimals);

/** The value with one decimal, then " LUFS", " dB", " %" or whatever `unit` says, separated by a space. */
juce::String oneDecimalText (float value, const juce::String& unit);

/** "±" + one decimal + " dB": the range of the phrase rider, which lifts and cuts alike. */
juce::String plusMinusDbText (float valueDb);

/** The phrase rider's time for a Speed in percent, whole milliseconds: "775 ms". It is the engine's
    own time constant (riderTimeConstantSeconds), 2000 ms x 0.15^(percent / 100), percent clamped to
    0..100, so the text shows what the engine rides with. */
juce::String riderTimeText (float percent);

/** Speed in percent with the phrase rider's time: "50.0 % (775 ms)". */
juce::String speedText (float percent);

/** Whole milliseconds: "15 ms". */
juce::String lookaheadText (float ms);

/** Below 999.5 Hz whole hertz ("200 Hz"), from there kilohertz with three decimals ("1.000 kHz"). */
juce::String hzText (float hz);

/** Reads the leading number of a typed value: white space, "±" and a leading "+" are ignored, the
    Unicode minus counts as "-", anything after the number (a unit, a comma and more) is ignored.
    No number, NaN or infinity gives 0. "−12,5" reads -12, "+3 dB" reads 3, "±9.0 dB" reads 9. */
float parseValueText (const juce::String& text);

/** A speed in percent, or a rider time when the text says "ms" (any case), has no "%" and a number
    above 0: then 100 x ln (ms / 2000) / ln (0.15), clamped to 0..100. */
float parseSpeedText (const juce::String& text);

/** Hertz; a "k" anywhere in the text (any case) multiplies by 1000: "1.5k" and "1.5 kHz" read 1500. */
float parseHzText (const juce::String& text);
} // namespace qln
