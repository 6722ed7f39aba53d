#include "platform/DocumentFile.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

namespace qln
{
std::optional<juce::MemoryBlock> readDocumentFile (const juce::File& file, std::size_t maxBytes)
{
    std::error_code error;
    const auto status = std::filesystem::status (file.getFullPathName().toStdString(), error);

    if (error || ! std::filesystem::is_regular_file (status))
        return std::nullopt;

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return std::nullopt;

    const auto cap = std::min<std::size_t> (maxBytes, INT_MAX - 1);
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes, (ssize_t) cap + 1);

    if (bytes.getSize() > cap)
        return std::nullopt;

    return bytes;
}
} // namespace qln
