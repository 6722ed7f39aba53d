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

    return toMs (info.st_mtim);
}

bool FileTimes::setModificationMs (const juce::File& file, juce::int64 millisecondsSince1970)
{
    if (file.getFullPathName().isEmpty())
        return false;

    const struct timespec times[2] = { { 0, UTIME_OMIT }, fromMs (millisecondsSince1970) };
    return ::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0) == 0;
}

juce::int64 FileTimes::toMs (const struct timespec& time) noexcept
{
    return (juce::int64) time.tv_sec * msPerSecond + time.tv_nsec / nanosecondsPerMs;
}

struct timespec FileTimes::fromMs (juce::int64 millisecondsSince1970) noexcept
{
    const auto seconds = floorDiv (millisecondsSince1970, msPerSecond);
    return { (time_t) seconds, (long) ((millisecondsSince1970 - seconds * msPerSecond) * nanosecondsPerMs) };
}
} // namespace qln
