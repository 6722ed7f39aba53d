#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace qln::bench
{
/** The framework's binary state form around a text: "VC2!", the length, the text, a zero. */
inline juce::MemoryBlock stateBlock (const std::string& xml)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) xml.size());
    out.write (xml.data(), xml.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace qln::bench
