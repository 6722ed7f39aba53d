#include "platform/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace qln
{
namespace
{
constexpr juce::int64 nanosecondsPerMs = 1000000, msPerSecond = 1000;

/** Floor division, so that times before 1970 round down like those after it. */
juce::int64 floorDiv (juce::int64 a, juce::int64 b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }
} // namespace

juce::int64 FileTimes::modificationMs (const juce::File& file)
{
    struct stat info
    {
    };

    if (file.getFullPathName().isEmpty() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;

    return (juce::int64) info.st_mtim.tv_sec * msPerSecond + info.st_mtim.tv_nsec / nanosecondsPerMs;
}

bool FileTimes::setModificationMs (const juce::File& file, juce::int64 millisecondsSince1970)
{
    if (file.getFullPathName().isEmpty())
        return false;

    const auto seconds = floorDiv (millisecondsSince1970, msPerSecond);
    const auto milliseconds = millisecondsSince1970 - seconds * msPerSecond;

    const struct timespec times[2] = { { 0, UTIME_OMIT },
        { (time_t) seconds, (long) (milliseconds * nanosecondsPerMs) } };

    return ::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0) == 0;
}
} // namespace qln
