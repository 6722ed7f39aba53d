/*
 * Tests the readers that turn text and JSON values into numbers. readNumber takes a whole text,
 * allowing blanks around it, and gives nothing for anything else. readLeadingNumber and
 * readLeadingInteger take the number that opens a text, such as one before a unit, and match the
 * framework's String::getDoubleValue and String::getIntValue wherever those are sound.
 * readLeadingInteger stops at the 64-bit limits, while readInteger refuses any value beyond them.
 * integerOf and numberOf judge juce::var values as the JSON reader keeps them.
 */
#include "platform/NumberReading.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace qln
{
TEST (NumberReading, DecimalNumbersWholeOrNothing)
{
    // Overflow, from a huge exponent or a long run of digits, reads as a signed infinity rather
    // than failing.
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    // An empty `value` means that the text must be refused.
    struct Case
    {
        const char* what;
        std::string text;
        std::optional<double> value;
    };

    // Worked cases: "0." followed by 100,000 threes still reads as 1/3 to within
    // EXPECT_DOUBLE_EQ's tolerance, and "1e9999999999" has an exponent too big for any integer,
    // yet it still gives infinity. "infinite" and "nan" are refused even though "inf" and
    // "Infinity" are read.
    const Case cases[] = {
        { "as the state writes it", "26.39999961853027", 26.39999961853027 },
        { "negative", "-57.2", -57.2 },
        { "one place", "1.0", 1.0 },
        { "an exponent", "1e-05", 1e-05 },
        { "a capital exponent with a sign", "2.5E+3", 2500.0 },
        { "a plus sign", "+3", 3.0 },
        { "a point without leading digits", ".5", 0.5 },
        { "a point without trailing digits", "5.", 5.0 },
        { "blanks around it", " \t-18\r\n", -18.0 },
        { "the largest double", "1.7976931348623157e308", std::numeric_limits<double>::max() },
        { "a long fraction", "0." + std::string (100000, '3'), 1.0 / 3.0 },
        { "a long exponent", "1e9999999999", infinity },
        { "a long exponent, negative", "-1e9999999999", -infinity },
        { "a long negative exponent", "1e-9999999999", 0.0 },
        { "an exponent beyond 64 bits", "1e99999999999999999999999", infinity },
        { "many leading zeros in the exponent", "1e0000000000000000000000000000002", 100.0 },
        { "beyond the range", "1e309", infinity },
        { "below the range", "-0.5e-400", 0.0 },
        { "a long run of zeros before the first digit", "0." + std::string (400, '0') + "1", 0.0 },
        { "a run of 400 digits", std::string (400, '9'), infinity },
        { "a run of 100,000 digits", "-" + std::string (100000, '1'), -infinity },
        { "inf", "inf", infinity },
        { "-Infinity", "-Infinity", -infinity },
        { "+INF", "+INF", infinity },
        { "infinite", "infinite", std::nullopt },
        { "nan", "nan", std::nullopt },
        { "hexadecimal", "0x1F", std::nullopt },
        { "a number and text", "3abc", std::nullopt },
        { "two numbers", "1 2", std::nullopt },
        { "an exponent without digits", "1e", std::nullopt },
        { "two signs", "+-1", std::nullopt },
        { "two signs before inf", "--inf", std::nullopt },
        { "a point alone", ".", std::nullopt },
        { "empty", "", std::nullopt },
        { "a comma", "0,5", std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto value = readNumber (juce::String (c.text));
        // ASSERT rather than EXPECT, so that a case whose presence is wrong stops before *c.value
        // is taken from an empty optional.
        ASSERT_EQ (value.has_value(), c.value.has_value()) << c.what;
        if (value.has_value())
        {
            // EXPECT_DOUBLE_EQ allows a few units in the last place and treats equal infinities as
            // equal, so a -0.0 from a negative underflow would still match the expected 0.0.
            EXPECT_DOUBLE_EQ (*value, *c.value) << c.what;
        }
    }
}

TEST (NumberReading, LeadingNumbersBeforeAUnit)
{
    // The number ends where the unit begins, whether a blank comes before the unit or not.
    EXPECT_EQ (readLeadingNumber ("-18 dB"), -18.0);
    EXPECT_EQ (readLeadingNumber (" 1.5e3Hz"), 1500.0);
    // The 'e' with no digits after it is left as part of the unit, so the mantissa 1 is kept.
    EXPECT_EQ (readLeadingNumber ("1e dB"), 1.0) << "an exponent without digits is no exponent";
    EXPECT_EQ (readLeadingNumber ("2.5 kHz"), 2.5);
    EXPECT_EQ (readLeadingNumber ("1e9999999999 dB"), std::numeric_limits<double>::infinity());
    EXPECT_EQ (readLeadingNumber ("-Infinity"), -std::numeric_limits<double>::infinity());
    // The infinity words count as a leading number too, but a partial spelling such as "in" gives
    // nothing.
    EXPECT_EQ (readLeadingNumber ("inf dB"), std::numeric_limits<double>::infinity());
    EXPECT_EQ (readLeadingNumber ("dB"), std::nullopt);
    EXPECT_EQ (readLeadingNumber ("nan"), std::nullopt);
    EXPECT_EQ (readLeadingNumber ("in"), std::nullopt);
    EXPECT_EQ (readLeadingNumber (""), std::nullopt);
}

// Where the framework's own reading is sound (no NaN, no overflow), the leading number and the leading
// integer are what String::getDoubleValue and String::getIntValue give, text that starts with no number
// giving 0 there.
TEST (NumberReading, LeadingNumbersReadAsTheFrameworkReads)
{
    // These texts cover signs alone, a point alone, hexadecimal, a comma, a second point and
    // leading zeros, where a reader of its own could easily drift from the framework.
    for (const auto* text : { "-12 LUFS", "2x", "  0.75 (B)", "+3 dB", ".5", "5.", "-.25s", "1e3", "1E-2 units", "1e+",
             "0x1F", "12,5", "1.2.3", "007", "-0", "many", "", "-", "+", ".", "e5", "inf", "-INF dB" })
    {
        const juce::String s (text);
        // value_or(0) mirrors the framework, which gives 0 for text that starts with no number.
        EXPECT_EQ (readLeadingNumber (s).value_or (0.0), s.getDoubleValue()) << text;
        // The integer reader stops at the point, so "0.75 (B)" gives 0 and "1e3" gives 1, as
        // getIntValue does.
        EXPECT_EQ (readLeadingInteger (s).value_or (0), s.getIntValue()) << text;
    }
}

TEST (NumberReading, LeadingIntegersStopAtTheLimits)
{
    // The leading reader clamps to these bounds instead of refusing text that runs past them.
    constexpr auto largest = std::numeric_limits<juce::int64>::max();
    constexpr auto smallest = std::numeric_limits<juce::int64>::min();

    EXPECT_EQ (readLeadingInteger ("9223372036854775807 and more"), largest);
    EXPECT_EQ (readLeadingInteger ("-9223372036854775808"), smallest);
    // One past the largest value clamps to it.
    EXPECT_EQ (readLeadingInteger ("9223372036854775808"), largest);
    // 100,000 nines after a minus sign clamp to the smallest value, with no wrap-around however
    // long the run.
    EXPECT_EQ (readLeadingInteger ("-" + juce::String (std::string (100000, '9'))), smallest);
    // Reading stops at the point; the fraction is dropped, not rounded.
    EXPECT_EQ (readLeadingInteger ("2.9"), 2);
    EXPECT_EQ (readLeadingInteger ("x2"), std::nullopt);
    EXPECT_EQ (readLeadingInteger ("+-1"), std::nullopt);
}

TEST (NumberReading, IntegersWithinSixtyFourBits)
{
    // Unlike the leading reader, readInteger refuses anything outside these bounds.
    constexpr auto largest = std::numeric_limits<juce::int64>::max();
    constexpr auto smallest = std::numeric_limits<juce::int64>::min();

    EXPECT_EQ (readInteger ("48123456"), 48123456);
    EXPECT_EQ (readInteger (" -7 "), -7);
    EXPECT_EQ (readInteger ("+7"), 7);
    // Leading zeros do not count toward the length, so 30 digits here still fit.
    EXPECT_EQ (readInteger ("000000000000000000000048123456"), 48123456);
    EXPECT_EQ (readInteger ("9223372036854775807"), largest);
    EXPECT_EQ (readInteger ("-9223372036854775808"), smallest);

    // Each of these texts is one past a bound, holds a fraction or exponent, has no digits, or
    // trails other characters, and is refused.
    for (const auto* text : { "9223372036854775808", "18446744073709551617", "-9223372036854775809", "1.5", "1e3", "",
             "-", "+", "+-1", "12x", "many" })
        EXPECT_EQ (readInteger (text), std::nullopt) << text;

    // Values as the JSON reader keeps them.
    EXPECT_EQ (integerOf (juce::var (5)), 5);
    // A var holding an int64 keeps the full range.
    EXPECT_EQ (integerOf (juce::var (largest)), largest);
    // A double with no fractional part is taken as an integer.
    EXPECT_EQ (integerOf (juce::var (1048576.0)), 1048576);
    // A numeric string inside a var is read as an integer too.
    EXPECT_EQ (integerOf (juce::var ("123456")), 123456);
    // A fraction, a double beyond int64 (9223372036854775808.0 is one past the largest value),
    // non-numeric text, infinity, a void var and a bool are each refused.
    for (const auto& value : { juce::var (0.5), juce::var (1.0e30), juce::var (9223372036854775808.0),
             juce::var ("many"), juce::var (std::numeric_limits<double>::infinity()), juce::var(), juce::var (true) })
        EXPECT_EQ (integerOf (value), std::nullopt) << value.toString();

    // numberOf gives only finite values: NaN, infinity from overflowing text and the word "inf"
    // are all refused.
    EXPECT_EQ (numberOf (juce::var (-2)), -2.0);
    EXPECT_EQ (numberOf (juce::var ("0.25")), 0.25);
    EXPECT_EQ (numberOf (juce::var (std::numeric_limits<double>::quiet_NaN())), std::nullopt);
    EXPECT_EQ (numberOf (juce::var ("1e9999999999")), std::nullopt) << "not finite";
    EXPECT_EQ (numberOf (juce::var ("inf")), std::nullopt);
}
} // namespace qln
