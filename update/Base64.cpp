#include "update/Base64.h"

#include <cstdint>
#include <vector>

namespace qln
{
namespace
{
constexpr int bitsPerCharacter = 6;
constexpr int bitsPerByte = 8;
constexpr int maxPadCharacters = 2;
constexpr int notBase64 = -1;

/** The 6-bit value of a data character of either alphabet, or notBase64. */
int sextetOf (juce::juce_wchar c) noexcept
{
    // A-Z, a-z, 0-9, then the two characters that differ between the alphabets.
    constexpr int lettersInAlphabet = 26, decimalDigits = 10;
    constexpr int firstDigitValue = 2 * lettersInAlphabet;
    constexpr int plusValue = firstDigitValue + decimalDigits;
    constexpr int slashValue = plusValue + 1;

    if (c >= 'A' && c <= 'Z')
        return (int) (c - 'A');
    if (c >= 'a' && c <= 'z')
        return lettersInAlphabet + (int) (c - 'a');
    if (c >= '0' && c <= '9')
        return firstDigitValue + (int) (c - '0');
    if (c == '+' || c == '-')
        return plusValue; // '-' in the URL-safe alphabet
    if (c == '/' || c == '_')
        return slashValue; // '_' in the URL-safe alphabet
    return notBase64;
}
} // namespace

bool decodeBase64 (const juce::String& text, juce::MemoryBlock& bytes)
{
    bytes.reset();

    std::vector<std::uint8_t> decoded;
    decoded.reserve ((std::size_t) text.getNumBytesAsUTF8() * bitsPerCharacter / bitsPerByte);

    std::uint32_t pendingValue = 0; // the low pendingBits bits are not yet written
    int pendingBits = 0;
    int padCharacters = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '=')
        {
            ++padCharacters;
            continue;
        }

        const auto value = sextetOf (c);

        if (value == notBase64)
        {
            if (juce::CharacterFunctions::isWhitespace (c))
                continue;

            return false;
        }

        if (padCharacters > 0)
            return false;

        pendingValue = (pendingValue << bitsPerCharacter) | (std::uint32_t) value;
        pendingBits += bitsPerCharacter;

        if (pendingBits >= bitsPerByte)
        {
            pendingBits -= bitsPerByte;
            decoded.push_back ((std::uint8_t) (pendingValue >> pendingBits));
            pendingValue &= (1u << pendingBits) - 1u;
        }
    }

    if (padCharacters > maxPadCharacters || pendingBits >= bitsPerCharacter)
        return false;

    bytes.append (decoded.data(), decoded.size());
    return true;
}
} // namespace qln
