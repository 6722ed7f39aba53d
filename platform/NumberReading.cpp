#include "platform/NumberReading.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

namespace qln
{
namespace
{
bool isBlank (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/** The text's UTF-8 bytes without the blanks around them. */
std::string_view trimmed (const juce::String& text)
{
    std::string_view bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());

    while (! bytes.empty() && isBlank (bytes.front()))
        bytes.remove_prefix (1);
    while (! bytes.empty() && isBlank (bytes.back()))
        bytes.remove_suffix (1);

    return bytes;
}

bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

/** The sign a number text may start with, and the bytes after it. */
struct Signed
{
    bool negative = false;
    std::string_view afterSign;
};

Signed splitSign (std::string_view bytes) noexcept
{
    const auto negative = ! bytes.empty() && bytes.front() == '-';
    const auto hasSign = negative || (! bytes.empty() && bytes.front() == '+');
    return { negative, bytes.substr (hasSign ? 1 : 0) };
}

double infinityOfSign (bool negative) noexcept
{
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
}

/** The length of the decimal number `bytes` starts with: [sign] digits [. digits] [e [sign] digits], at
    least one digit before or after the point, the exponent only when it has digits; 0 when there is none. */
std::size_t decimalNumberLength (std::string_view bytes) noexcept
{
    std::size_t i = 0;
    const auto digitsFrom = [&bytes] (std::size_t& at)
    {
        const auto start = at;
        while (at < bytes.size() && isDigit (bytes[at]))
            ++at;
        return at - start;
    };

    if (i < bytes.size() && (bytes[i] == '+' || bytes[i] == '-'))
        ++i;

    auto digits = digitsFrom (i);

    if (i < bytes.size() && bytes[i] == '.')
    {
        ++i;
        digits += digitsFrom (i);
    }

    if (digits == 0)
        return 0;

    if (i < bytes.size() && (bytes[i] == 'e' || bytes[i] == 'E'))
    {
        auto exponentEnd = i + 1;
        if (exponentEnd < bytes.size() && (bytes[exponentEnd] == '+' || bytes[exponentEnd] == '-'))
            ++exponentEnd;
        if (digitsFrom (exponentEnd) > 0)
            i = exponentEnd;
    }

    return i;
}

/** True when `bytes` is exactly one decimal number. from_chars alone would also take "inf", "nan" and a
    leading part of the text. */
bool isDecimalNumber (std::string_view bytes) noexcept
{
    return ! bytes.empty() && decimalNumberLength (bytes) == bytes.size();
}

/** For a decimal number text that from_chars found out of range: true when its magnitude is too large,
    false when too small. Out of range means beyond 1e308 or below 1e-308 or so, so the decimal position
    of its first significant digit (plus the exponent, read with saturation) tells the two apart. */
bool isTooLarge (std::string_view number)
{
    const auto exponentAt = number.find_first_of ("eE");
    const auto mantissa = number.substr (0, exponentAt);
    const auto point = std::min (mantissa.find ('.'), mantissa.size());
    const auto firstSignificant = mantissa.find_first_of ("123456789");

    if (firstSignificant == std::string_view::npos)
        return false; // all zeros: never out of range, but never large either

    // 10^position <= magnitude < 10^(position + 1)
    long long position =
        firstSignificant < point ? (long long) (point - firstSignificant) - 1 : -(long long) (firstSignificant - point);

    if (exponentAt != std::string_view::npos)
    {
        const auto [negative, exponentDigits] = splitSign (number.substr (exponentAt + 1));

        constexpr long long saturation = 1000000000LL; // far beyond any double's exponent, far below overflow
        long long exponent = 0;
        for (const auto c : exponentDigits)
            exponent = std::min (saturation, exponent * 10 + (c - '0'));

        position += negative ? -exponent : exponent;
    }

    return position > 0;
}

/** "inf" or "infinity" in any letter case. */
bool isInfinityWord (std::string_view bytes) noexcept
{
    const auto equalsIgnoringCase = [&bytes] (std::string_view word)
    {
        return bytes.size() == word.size()
               && std::equal (
                   bytes.begin(), bytes.end(), word.begin(), [] (char a, char b) { return (a | 0x20) == b; });
    };

    return equalsIgnoringCase ("inf") || equalsIgnoringCase ("infinity");
}

/** from_chars takes a minus sign but no plus sign. */
std::string_view withoutPlusSign (std::string_view bytes) noexcept
{
    if (! bytes.empty() && bytes.front() == '+')
        bytes.remove_prefix (1);
    return bytes;
}
} // namespace

std::optional<double> readNumber (const juce::String& text)
{
    auto bytes = trimmed (text);
    const auto [negative, afterSign] = splitSign (bytes);

    if (isInfinityWord (afterSign))
        return infinityOfSign (negative);

    if (! isDecimalNumber (bytes))
        return std::nullopt;

    bytes = withoutPlusSign (bytes);
    double value = 0.0;
    const auto [end, error] = std::from_chars (bytes.data(), bytes.data() + bytes.size(), value);

    if (error == std::errc::result_out_of_range)
    {
        const auto magnitude = isTooLarge (bytes) ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -magnitude : magnitude;
    }

    if (error != std::errc() || end != bytes.data() + bytes.size() || std::isnan (value))
        return std::nullopt;

    return value;
}

std::optional<double> readLeadingNumber (const juce::String& text)
{
    const auto bytes = trimmed (text);
    const auto [negative, afterSign] = splitSign (bytes);

    if (isInfinityWord (afterSign.substr (0, 3)))
        return infinityOfSign (negative);

    const auto length = decimalNumberLength (bytes);

    if (length == 0)
        return std::nullopt;

    return readNumber (juce::String::fromUTF8 (bytes.data(), (int) length));
}

std::optional<juce::int64> readLeadingInteger (const juce::String& text)
{
    const auto [negative, digits] = splitSign (trimmed (text));

    if (digits.empty() || ! isDigit (digits.front()))
        return std::nullopt;

    // Accumulated towards the sign, so the most negative value fits; a longer run stays at the limit.
    constexpr auto largest = std::numeric_limits<juce::int64>::max();
    constexpr auto smallest = std::numeric_limits<juce::int64>::min();
    juce::int64 value = 0;

    for (std::size_t i = 0; i < digits.size() && isDigit (digits[i]); ++i)
    {
        const auto digit = (juce::int64) (digits[i] - '0');

        if (negative)
            value = value < (smallest + digit) / 10 ? smallest : value * 10 - digit;
        else
            value = value > (largest - digit) / 10 ? largest : value * 10 + digit;
    }

    return value;
}

std::optional<juce::int64> readInteger (const juce::String& text)
{
    const auto bytes = trimmed (text);
    const auto [negative, digits] = splitSign (bytes);

    if (digits.empty() || ! std::all_of (digits.begin(), digits.end(), isDigit))
        return std::nullopt;

    // from_chars takes the minus sign itself, and checks the range.
    const auto number = negative ? bytes : digits;
    juce::int64 value = 0;
    const auto [end, error] = std::from_chars (number.data(), number.data() + number.size(), value);

    if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;

    return value;
}

std::optional<double> numberOf (const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return (double) (juce::int64) value;

    if (value.isDouble())
    {
        const auto number = (double) value;
        return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
    }

    if (value.isString())
        if (const auto number = readNumber (value.toString()); number.has_value() && std::isfinite (*number))
            return number;

    return std::nullopt;
}

std::optional<juce::int64> integerOf (const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return (juce::int64) value;

    if (value.isDouble())
    {
        const auto number = (double) value;
        constexpr auto limit = 9223372036854775808.0; // 2^63, the first value beyond the range

        if (! std::isfinite (number) || number != std::trunc (number) || number >= limit || number < -limit)
            return std::nullopt;

        return (juce::int64) number;
    }

    if (value.isString())
        return readInteger (value.toString());

    return std::nullopt;
}
} // namespace qln
