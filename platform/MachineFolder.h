#pragma once

#include <juce_core/juce_core.h>

namespace qln
{
/** Whether a folder is one that only administrators can change, as a program running as root must ask
    of every folder it installs into or deletes from.

    A folder that another user owns or may write to, or one below such a folder, can be emptied, renamed
    and swapped for anything by that user while root works in it, whatever care root takes inside. So
    the folder itself (when it exists) and every existing folder above it must be owned by root and closed
    to writing by group and others: the rule sshd applies to the files it trusts. The path is judged as it
    is spelt, step by step: a link on the way must be root's too, and the path it holds is judged in turn
    the same way, so a link that its user may point elsewhere later never passes because of where it
    points now. Any thread; reads the file system. */
class MachineFolder
{
public:
    /** The topmost folder or link on the way to `folder` that breaks the rule (spelt as the path, or as
        the link that led there, spells it), or an empty file when none does.
        With `trustedTop` set and `folder` inside it (or it), the folders above `trustedTop` are not
        looked at: a test root stands in for the machine's root folder. Steps that do not exist yet are
        not looked at either; whoever makes them decides what they are.
        A step that cannot be looked at for any other reason (a path longer than the system takes, no
        right to search a folder, too many links, a file where a folder should be) cannot be shown to
        keep the rule, so it is named as well (a step on the way a link leads is named by that link), and `error`, when
        given, receives the system's error number; it is 0 when the step named breaks the rule or
        none does. */
    static juce::File firstChangeableFolder (
        const juce::File& folder, const juce::File& trustedTop = {}, int* error = nullptr);

    /** The same rule for a folder that stands in for the machine's root (a test root): it and every
        folder above it, except that a sticky folder of root's (such as /tmp) may be open to others, as
        only the owner of an entry in it can rename or remove that entry, which must be root's. */
    static juce::File firstChangeableTopFolder (const juce::File& folder, int* error = nullptr);
};
} // namespace qln
