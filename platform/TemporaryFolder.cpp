#include "platform/TemporaryFolder.h"

#include "platform/PrivateFolder.h"

#include <cstdlib>
#include <vector>

namespace qln
{
TemporaryFolder::TemporaryFolder (const juce::String& prefix)
{
    const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
    parent = FolderHandle::open (temporary);

    if (! parent.isOpen() || ! RelativePath::isName (prefix + "XXXXXX"))
        return;

    const auto pattern = temporary.getChildFile (prefix + "XXXXXX").getFullPathName();
    std::vector<char> made (pattern.toRawUTF8(), pattern.toRawUTF8() + pattern.getNumBytesAsUTF8() + 1);

    if (::mkdtemp (made.data()) == nullptr)
        return;

    path = juce::File (juce::String::fromUTF8 (made.data()));
    name = path.getFileName();

    // Opened by its name in the temporary folder as opened above, never through a link, and kept only
    // when it is what mkdtemp makes: this user's, closed to everyone else.
    auto opened = parent.openFolder (RelativePath().child (name));
    const auto entry = opened.entry (".");

    if (opened.isOpen() && entry.isFolder() && parent.entry (name).isSameAs (entry)
        && PrivateFolder::isPrivate (opened))
        folder = std::move (opened);
}

bool TemporaryFolder::remove()
{
    if (! folder.isOpen())
        return false;

    for (const auto& entry : folder.entryNames())
        folder.removeTree (entry);

    // The name goes only while it still leads to this folder (something else put in its place stays).
    const auto removed = parent.entry (name).isSameAs (folder.entry (".")) && parent.removeFolder (name);
    folder = FolderHandle();
    return removed;
}
} // namespace qln
