// qln-plugin-icon OUTPUT: draws the VST3 bundle's folder icon and writes it as a Windows icon file.
#include "tools/icon/IconFile.h"
#include "tools/icon/PluginIcon.h"

#include <iostream>

namespace
{
constexpr int exitFailure = 1;
constexpr int iconSizesPx[] = { 16, 32, 48, 256 }; // what Explorer picks from, small to large

int fail (const juce::String& message)
{
    std::cerr << "qln-plugin-icon: " << message << std::endl;
    return exitFailure;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
        return fail ("usage: qln-plugin-icon OUTPUT.ico");

    std::vector<juce::Image> images;
    for (const auto size : iconSizesPx)
        images.push_back (qln::vst3::drawPluginIcon (size));

    juce::MemoryBlock file;
    if (const auto error = qln::vst3::writeIconFile (images, file); error.isNotEmpty())
        return fail (error);

    // Written beside the target and moved into place, so a failed run leaves no half file.
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    juce::TemporaryFile temporary (target);
    if (! temporary.getFile().replaceWithData (file.getData(), file.getSize())
        || ! temporary.overwriteTargetFileWithTemporary())
        return fail ("cannot write " + target.getFullPathName());

    return 0;
}
