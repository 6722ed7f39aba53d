#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace qln
{
/** The bytes of a document file from outside, for the XML and JSON readers. Nothing when `file` is not a
    regular file (symbolic links are followed; a pipe or a device named like a document could block the
    read for ever), cannot be opened, or holds more than `maxBytes`. At most `maxBytes` + 1 bytes are read,
    so a file that grows while it is read cannot make the read unbounded. Blocking file I/O; any thread. */
std::optional<juce::MemoryBlock> readDocumentFile (const juce::File& file, std::size_t maxBytes);
} // namespace qln
