#pragma once

#include <juce_core/juce_core.h>

namespace qln
{
/** Whether a folder is one that only administrators can change, as a program running as root must ask
    of every folder it installs into or deletes from.

    A folder that another user owns or may write to, or one below such a folder, can be emptied, renamed
    and swapped for anything by that user while root works in it, whatever care root takes inside. So
    the folder itself (when it exists) and every existing folder above it must be owned by root and closed
    to writing by group and others, links resolved first: the rule sshd applies to the files it trusts.
    Any thread; reads the file system. */
class MachineFolder
{
public:
    /** The topmost folder on the way to `folder` that breaks the rule, or an empty file when none does.
        With `trustedTop` set and `folder` inside it (or it), the folders above `trustedTop` are not
        looked at: a test root stands in for the machine's root folder. Steps that do not exist yet are
        not looked at either; whoever makes them decides what they are. */
    static juce::File firstChangeableFolder (const juce::File& folder, const juce::File& trustedTop = {});
};
} // namespace qln
