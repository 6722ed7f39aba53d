#include "platform/RunningProgram.h"

#include <cstdlib>
#include <vector>

namespace qln
{
juce::File RunningProgram::image() { return juce::File ("/proc/self/exe"); }

juce::File RunningProgram::file()
{
    const auto self = image();
    const auto target = self.getLinkedTarget();
    return target == self ? juce::File() : target;
}

juce::File RunningProgram::makePrivateFolder (const juce::String& prefix)
{
    const auto pattern =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix + "XXXXXX").getFullPathName();
    std::vector<char> path (pattern.toRawUTF8(), pattern.toRawUTF8() + pattern.getNumBytesAsUTF8() + 1);

    if (::mkdtemp (path.data()) == nullptr)
        return {};

    return juce::File (juce::String::fromUTF8 (path.data()));
}

bool RunningProgram::isAbsolutePath (const juce::String& path) { return path.startsWithChar ('/') && path != "/"; }
} // namespace qln
