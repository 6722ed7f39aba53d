#include "platform/MachineFolder.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>

#include <vector>

namespace qln
{
namespace
{
constexpr uid_t rootUserId = 0;
constexpr int maximumLinks = 40; // as many as the system follows in one path

/** How one walk judges the steps it meets. */
struct Walk
{
    juce::String trustedTop;   // its steps are not looked at above it; empty: none
    bool stickyPasses = false; // a sticky folder of root's may be open to others (the entry in it is judged)
    int linksLeft = maximumLinks;
    int error = 0; // why the step named could not be looked at; 0 when it breaks the rule
};

/** The steps of an absolute path, empty and "." steps dropped; ".." is kept, as the system takes it
    from the folder reached so far. */
juce::StringArray stepsOf (const juce::String& path)
{
    auto steps = juce::StringArray::fromTokens (path, "/", "");
    steps.removeEmptyStrings();
    steps.removeString (".");
    return steps;
}

juce::String joined (const juce::StringArray& steps, int count)
{
    juce::String path;

    for (int i = 0; i < count; ++i)
        path << "/" << steps[i];

    return path.isEmpty() ? "/" : path;
}

juce::String firstChangeableStep (const juce::String& path, Walk& walk);

enum class Step
{
    sound,      // root's and closed to others: go on
    changeable, // users other than root can change it, or it could not be looked at (walk.error)
    end         // nothing more to judge: missing, or no folder (whoever uses it judges it)
};

/** A step that cannot be judged: named, with the system's reason, as one that may break the rule. */
Step unjudged (const juce::String& path, int error, Walk& walk, juce::String& offender)
{
    walk.error = error;
    offender = path;
    return Step::changeable;
}

/** Judges the entry `path` names (the steps before it already judged), as spelt: a link must be root's,
    and what it leads to is judged in turn by its own spelling. Only a missing entry ends the walk, and
    only when `restMayBeMade` (no ".." follows, which would climb out of what gets made): any other
    failure to look (a path too long, no right to search, a loop) leaves the entry unjudged. */
Step judge (const juce::String& path, bool isLast, bool restMayBeMade, Walk& walk, juce::String& offender)
{
    struct stat info
    {
    };

    if (::lstat (path.toRawUTF8(), &info) != 0)
        return errno == ENOENT && restMayBeMade ? Step::end : unjudged (path, errno, walk, offender);

    if (S_ISLNK (info.st_mode))
    {
        if (info.st_uid != rootUserId)
        {
            offender = path;
            return Step::changeable;
        }

        std::vector<char> target (4096);
        const auto length = ::readlink (path.toRawUTF8(), target.data(), target.size());

        if (--walk.linksLeft < 0)
            return unjudged (path, ELOOP, walk, offender);

        if (length <= 0 || (size_t) length >= target.size())
            return unjudged (path, length < 0 ? errno : ENAMETOOLONG, walk, offender);

        const auto text = juce::String::fromUTF8 (target.data(), (int) length);
        const auto parent = path.upToLastOccurrenceOf ("/", false, false);
        offender = firstChangeableStep (text.startsWithChar ('/') ? text : parent + "/" + text, walk);

        // What could not be looked at on the link's way is named by the link, as the folder spells it.
        if (walk.error != 0)
            offender = path;

        return offender.isEmpty() ? Step::sound : Step::changeable;
    }

    if (! S_ISDIR (info.st_mode))
        return Step::end;

    const auto openToOthers = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const auto stickyPasses = walk.stickyPasses && ! isLast && (info.st_mode & S_ISVTX) != 0;

    if (info.st_uid != rootUserId || (openToOthers && ! stickyPasses))
    {
        offender = path;
        return Step::changeable;
    }

    return Step::sound;
}

/** The first step on the way to `path` (as spelt, links included and followed) that breaks the rule;
    empty when none does. */
juce::String firstChangeableStep (const juce::String& path, Walk& walk)
{
    const auto steps = stepsOf (path);
    const auto& top = walk.trustedTop;
    auto first = 0;

    if (top.isNotEmpty() && (path == top || path.startsWith (top == "/" ? top : top + "/")))
        first = stepsOf (top).size();

    auto lastClimb = -1; // the last ".." step: a missing step before it cannot simply be made

    for (auto i = 0; i < steps.size(); ++i)
        if (steps[i] == "..")
            lastClimb = i;

    for (auto count = first; count <= steps.size(); ++count)
    {
        juce::String offender;

        switch (judge (joined (steps, count), count == steps.size(), count - 1 > lastClimb, walk, offender))
        {
            case Step::sound: break;
            case Step::changeable: return offender;
            case Step::end: return {};
        }
    }

    return {};
}

juce::File offenderOf (const juce::File& folder, Walk& walk, int* error)
{
    const auto offender =
        folder.getFullPathName().isEmpty() ? juce::String() : firstChangeableStep (folder.getFullPathName(), walk);

    if (error != nullptr)
        *error = offender.isEmpty() ? 0 : walk.error;

    return offender.isEmpty() ? juce::File() : juce::File (offender);
}
} // namespace

juce::File MachineFolder::firstChangeableFolder (const juce::File& folder, const juce::File& trustedTop, int* error)
{
    Walk walk;
    walk.trustedTop = trustedTop.getFullPathName();
    return offenderOf (folder, walk, error);
}

juce::File MachineFolder::firstChangeableTopFolder (const juce::File& folder, int* error)
{
    Walk walk;
    walk.stickyPasses = true;
    return offenderOf (folder, walk, error);
}
} // namespace qln
