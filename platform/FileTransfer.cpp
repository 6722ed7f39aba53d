#include "platform/FileTransfer.h"

#include "platform/FileTimes.h"
#include "platform/FolderHandle.h"
#include "platform/PendingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qln
{
namespace
{
constexpr int permissionBitsMask = 0777; // no set-user-ID, set-group-ID or sticky bit travels
} // namespace

bool FileTransfer::copyFile (const juce::File& source, const juce::File& target)
{
    const auto input = ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY);

    if (input < 0)
        return false;

    struct stat info
    {
    };

    const auto folder = FolderHandle::open (target.getParentDirectory());
    PendingFile output (folder);
    const auto copied = ::fstat (input, &info) == 0 && S_ISREG (info.st_mode) && output.copyFrom (input)
                        && output.commit (target.getFileName(), (int) (info.st_mode & permissionBitsMask),
                            FileTimes::toMs (info.st_mtim));
    ::close (input);
    return copied;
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
    const auto folder = FolderHandle::open (target.getParentDirectory());
    PendingFile output (folder);

    return output.write (data, size) && output.commit (target.getFileName(), permissions, std::nullopt);
}

bool FileTransfer::isTemporarySibling (const juce::File& file, const juce::File& target)
{
    return file.getParentDirectory() == target.getParentDirectory()
           && PendingFile::isTemporaryName (file.getFileName());
}
} // namespace qln
