#include "platform/FileTransfer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qln
{
namespace
{
constexpr mode_t permissionBitsMask = 0777; // no set-user-ID, set-group-ID or sticky bit travels
constexpr size_t copyBufferBytes = 1 << 16;
const char* const uniqueCharacters = "XXXXXX"; // replaced by the system's choice

/** The name of a temporary sibling of `target` up to its unique characters. */
juce::String temporaryPrefix (const juce::File& target) { return "." + target.getFileName() + "."; }

/** Closes a descriptor when it goes out of scope. */
struct Descriptor
{
    explicit Descriptor (int newHandle) noexcept
        : handle (newHandle)
    {
    }
    ~Descriptor()
    {
        if (handle >= 0)
            ::close (handle);
    }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    int handle;
};

bool writeAll (int handle, const char* data, size_t size) noexcept
{
    while (size > 0)
    {
        const auto written = ::write (handle, data, size);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }

        data += written;
        size -= (size_t) written;
    }

    return true;
}

/** A hidden sibling of `target` with a fresh unique name, open for writing; removed again unless it
    was renamed over the target. */
struct TemporarySibling
{
    explicit TemporarySibling (const juce::File& target)
    {
        auto pattern = target.getParentDirectory()
                           .getChildFile (temporaryPrefix (target) + uniqueCharacters)
                           .getFullPathName()
                           .toStdString();
        std::vector<char> name (pattern.begin(), pattern.end());
        name.push_back (0);
        handle = ::mkostemp (name.data(), O_CLOEXEC);

        if (handle >= 0)
            path = name.data();
    }

    ~TemporarySibling()
    {
        if (handle >= 0)
            ::close (handle);
        if (! kept && path.isNotEmpty())
            ::unlink (path.toRawUTF8());
    }

    TemporarySibling (const TemporarySibling&) = delete;
    TemporarySibling& operator= (const TemporarySibling&) = delete;

    /** Flushes and closes the file, then renames it over `target`. */
    bool commit (const juce::File& target)
    {
        const auto synced = ::fsync (handle) == 0;
        const auto closed = ::close (handle) == 0;
        handle = -1;

        if (! synced || ! closed)
            return false;

        kept = FileTransfer::replaceFile (juce::File (path), target);
        return kept;
    }

    int handle = -1;
    juce::String path;
    bool kept = false;
};
} // namespace

bool FileTransfer::copyFile (const juce::File& source, const juce::File& target)
{
    Descriptor input (::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY));

    if (input.handle < 0)
        return false;

    struct stat info
    {
    };

    if (::fstat (input.handle, &info) != 0 || ! S_ISREG (info.st_mode))
        return false;

    TemporarySibling output (target);

    if (output.handle < 0)
        return false;

    std::vector<char> buffer (copyBufferBytes);

    for (;;)
    {
        const auto got = ::read (input.handle, buffer.data(), buffer.size());

        if (got == 0)
            break;

        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }

        if (! writeAll (output.handle, buffer.data(), (size_t) got))
            return false;
    }

    const struct timespec times[2] = { info.st_atim, info.st_mtim };

    if (::fchmod (output.handle, info.st_mode & permissionBitsMask) != 0 || ::futimens (output.handle, times) != 0)
        return false;

    return output.commit (target);
}

bool FileTransfer::replaceFile (const juce::File& newFile, const juce::File& target)
{
    struct stat info
    {
    };

    if (::lstat (newFile.getFullPathName().toRawUTF8(), &info) != 0 || S_ISDIR (info.st_mode))
        return false;

    return ::rename (newFile.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
}

bool FileTransfer::writeFile (const juce::File& target, const void* data, size_t size, int permissions)
{
    TemporarySibling output (target);

    return output.handle >= 0 && writeAll (output.handle, static_cast<const char*> (data), size)
           && ::fchmod (output.handle, (mode_t) permissions & permissionBitsMask) == 0 && output.commit (target);
}

bool FileTransfer::isTemporarySibling (const juce::File& file, const juce::File& target)
{
    const auto name = file.getFileName();
    const auto prefix = temporaryPrefix (target);

    return file.getParentDirectory() == target.getParentDirectory() && name.startsWith (prefix)
           && name.length() == prefix.length() + (int) std::strlen (uniqueCharacters);
}
} // namespace qln
