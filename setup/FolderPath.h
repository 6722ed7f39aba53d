#pragma once

#include <juce_core/juce_core.h>

namespace qln::setup
{
/** The folder a typed or given path names, in its one plain spelling, or an empty juce::File when it
    names no folder the setup may install into.

    The text is trimmed; it must be absolute ("/" first). Empty and "." steps are dropped and ".." steps
    taken back, so "//", "/./" and "/tmp/.." all name the root, which is refused, as is a path that
    climbs above the root and a path at or below an existing file. Checked before every use and before
    the folder is stored, so the install's own checks (entries inside their folder) see the plain path.
    Any thread; reads the file system to find a file on the way. */
juce::File installFolderFromText (const juce::String& text);

/** What the setup says when a folder text names no folder installFolderFromText accepts. */
extern const char* const incompleteFoldersMessage;
} // namespace qln::setup
