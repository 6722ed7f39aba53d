#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace qln
{
/** The one way numbers from outside documents (attribute texts of the XML reader, values of the JSON
    reader) become numbers. The framework's own conversions accumulate digits and exponents in fixed-size
    integers without a check, so a long exponent ("1e9999999999") or a long digit run overflows them; these
    read the whole text with the standard library's bounded conversion and check every range.

    A decimal number is an optional sign, digits with an optional fraction, and an optional exponent, with
    blanks around it allowed. "nan", hexadecimal and a number followed by other text are no number. Pure;
    any thread. */

/** The value of a decimal number text; never NaN. A value beyond the range of a double reads as infinity
    of its sign, as do "inf" and "infinity" (any letter case, optional sign), and one too small to be told
    from 0 as 0: the caller clamps into its own range or refuses what is not finite. Nothing when the text
    is no number. */
std::optional<double> readNumber (const juce::String& text);

/** The decimal number a text starts with (after blanks), read as readNumber reads it: for texts with a unit
    or other words after the number ("-18 dB" gives -18, "2x" gives 2). This is how the framework's
    String::getDoubleValue reads, without its faults: a text that starts with "inf" (any letter case,
    optional sign) is infinity of its sign, as there, but "nan" is no number, and a long exponent or digit
    run reads as infinity or 0 instead of overflowing. Nothing when the text does not start with a
    number. */
std::optional<double> readLeadingNumber (const juce::String& text);

/** The whole number a text starts with (after blanks): an optional sign and digits, as the framework's
    String::getIntValue reads it ("2.9" gives 2, "1e3" gives 1, "-12 LUFS" gives -12), but limited to the
    64-bit range instead of wrapping around. Nothing when the text does not start with digits. */
std::optional<juce::int64> readLeadingInteger (const juce::String& text);

/** The value of a text of digits with an optional sign (no fraction, no exponent) that fits in 64 bits. */
std::optional<juce::int64> readInteger (const juce::String& text);

/** A value of the JSON reader (int, 64-bit integer or double) or a number text, as a finite double;
    nothing for anything else, infinities included. */
std::optional<double> numberOf (const juce::var& value);

/** A value of the JSON reader or a number text that is a whole number within the 64-bit range. A double
    counts only when it is whole and inside the range, so a JSON integer too long for 64 bits (which the
    reader keeps as a double) is none. */
std::optional<juce::int64> integerOf (const juce::var& value);
} // namespace qln
