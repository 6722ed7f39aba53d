#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qln::testbytes
{
/** Bytes from hexadecimal digits (test vectors are published that way). */
inline std::vector<std::uint8_t> fromHex (const juce::String& hex)
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i + 1 < hex.length(); i += 2)
        bytes.push_back ((std::uint8_t) hex.substring (i, i + 2).getHexValue32());
    return bytes;
}

/** `piece` written `count` times in a row: long or deeply nested documents for the readers' limits. */
inline std::string repeated (const std::string& piece, int count)
{
    std::string text;
    text.reserve (piece.size() * (std::size_t) count);
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

template <typename Container>
juce::String toHex (const Container& bytes)
{
    return juce::String::toHexString (bytes.data(), (int) bytes.size(), 0);
}
} // namespace qln::testbytes
