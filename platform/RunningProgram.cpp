#include "platform/RunningProgram.h"

#include <cerrno>
#include <cstring>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

namespace qln
{
namespace
{
/** True when this program's own headers name a loader (a dynamically linked program). */
bool hasInterpreter()
{
    const auto* headers = reinterpret_cast<const ElfW (Phdr)*> (::getauxval (AT_PHDR));
    const auto count = ::getauxval (AT_PHNUM);

    for (unsigned long i = 0; headers != nullptr && i < count; ++i)
        if (headers[i].p_type == PT_INTERP)
            return true;

    return false;
}
} // namespace

juce::File RunningProgram::image() { return juce::File ("/proc/self/exe"); }

juce::File RunningProgram::file()
{
    const auto self = image();
    const auto target = self.getLinkedTarget();
    return target == self ? juce::File() : target;
}

juce::String RunningProgram::imageProblem()
{
    const auto descriptor = ::open (image().getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (descriptor < 0)
        return image().getFullPathName() + " cannot be opened (" + juce::String (std::strerror (errno)) + ")";

    ::close (descriptor);

    // The system gives a program it starts the address of the loader it asked for (AT_BASE). Run as a
    // program itself, the loader asked for none; it then maps this program and says so in its headers.
    if (::getauxval (AT_BASE) == 0 && hasInterpreter())
        return "it was started through the program loader " + file().getFullPathName()
               + ", not as a program of its own";

    return {};
}

bool RunningProgram::isAbsolutePath (const juce::String& path) { return path.startsWithChar ('/') && path != "/"; }
} // namespace qln
