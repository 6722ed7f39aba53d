#pragma once

#include "setup/Payload.h"
#include "support/TestRoot.h" // treeOf, for the tests that compare trees

#include <juce_core/juce_core.h>

#include <vector>

namespace qln::test
{
/** One entry of a test archive: a name ending in "/" is a folder entry (stored, no content). */
struct ArchiveEntry
{
    juce::String name;
    juce::String content;
};

/** A time that an entry keeps exactly. An archive stores times in 2-second steps, and the framework's
    archive writer stores the seconds without halving them first, so only whole minutes come back from
    its entries unchanged. */
inline juce::Time archiveTime() { return juce::Time (2025, 2, 10, 12, 30, 0); }

/** A ZIP archive of the entries in their order, files deflated, every entry with `time`. */
inline juce::MemoryBlock makeArchive (const std::vector<ArchiveEntry>& entries, juce::Time time = archiveTime())
{
    juce::ZipFile::Builder builder;

    for (const auto& entry : entries)
    {
        const auto isFolder = entry.name.endsWithChar ('/');
        builder.addEntry (
            new juce::MemoryInputStream (entry.content.toRawUTF8(), entry.content.getNumBytesAsUTF8(), true),
            isFolder ? 0 : 9, entry.name, time);
    }

    juce::MemoryOutputStream archive;
    builder.writeToStream (archive, nullptr);
    return archive.getMemoryBlock();
}

/** Writes `program` (its content so far: `programBytes`) with `archive` appended as the setup's payload. */
inline juce::File writeSetupProgram (
    const juce::File& program, const juce::MemoryBlock& programBytes, const juce::MemoryBlock& archive)
{
    program.getParentDirectory().createDirectory();
    juce::MemoryBlock bytes (programBytes);
    bytes.append (archive.getData(), archive.getSize());
    const auto trailer = setup::Payload::trailerFor (archive);
    bytes.append (trailer.getData(), trailer.getSize());
    program.replaceWithData (bytes.getData(), bytes.getSize());
    return program;
}
} // namespace qln::test
