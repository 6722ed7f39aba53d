// qln-plugin-icon OUTPUT: draws the product's icon and writes it as a Windows icon file (OUTPUT.ico, the
// VST3 bundle's folder icon) or as one PNG picture (OUTPUT.png, the icon the desktop entries name).
#include "tools/icon/IconFile.h"
#include "tools/icon/PluginIcon.h"

#include <iostream>

namespace
{
constexpr int exitFailure = 1;
constexpr int iconSizesPx[] = { 16, 32, 48, 256 }; // what Explorer picks from, small to large
constexpr int pictureSizePx = 256;                 // the size desktops show large icons at, scaled down for menus

int fail (const juce::String& message)
{
    std::cerr << "qln-plugin-icon: " << message << std::endl;
    return exitFailure;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
        return fail ("usage: qln-plugin-icon OUTPUT.ico | OUTPUT.png");

    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    juce::MemoryBlock file;

    if (target.hasFileExtension ("png"))
    {
        juce::MemoryOutputStream stream (file, false);
        if (! juce::PNGImageFormat().writeImageToStream (qln::vst3::drawPluginIcon (pictureSizePx), stream))
            return fail ("cannot encode the PNG picture");
    }
    else
    {
        std::vector<juce::Image> images;
        for (const auto size : iconSizesPx)
            images.push_back (qln::vst3::drawPluginIcon (size));

        if (const auto error = qln::vst3::writeIconFile (images, file); error.isNotEmpty())
            return fail (error);
    }

    // Written beside the target and moved into place, so a failed run leaves no half file.
    juce::TemporaryFile temporary (target);
    if (! temporary.getFile().replaceWithData (file.getData(), file.getSize())
        || ! temporary.overwriteTargetFileWithTemporary())
        return fail ("cannot write " + target.getFullPathName());

    return 0;
}
