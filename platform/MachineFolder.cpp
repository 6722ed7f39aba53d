#include "platform/MachineFolder.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

#include <sys/stat.h>

namespace qln
{
namespace
{
constexpr uid_t rootUserId = 0;

/** The real path of the nearest existing folder on the way to `folder` (`folder` included), and the
    steps below it that do not exist yet. */
std::pair<juce::String, juce::String> realPathOfExistingPart (const juce::File& folder)
{
    juce::String missing;

    for (auto existing = folder;; existing = existing.getParentDirectory())
    {
        const std::unique_ptr<char, decltype (&std::free)> real (
            ::realpath (existing.getFullPathName().toRawUTF8(), nullptr), &std::free);

        if (real != nullptr)
            return { juce::String::fromUTF8 (real.get()), missing };

        if (existing.getParentDirectory() == existing)
            return { "/", missing };

        missing = "/" + existing.getFileName() + missing;
    }
}

bool onlyRootCanChange (const juce::String& path)
{
    struct stat info
    {
    };

    // A real path holds no links; what is no folder (a file where the folder must go) is judged by
    // whoever tries to use it.
    if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return true;

    return info.st_uid == rootUserId && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
} // namespace

juce::File MachineFolder::firstChangeableFolder (const juce::File& folder, const juce::File& trustedTop)
{
    if (folder.getFullPathName().isEmpty())
        return {};

    const auto [real, missing] = realPathOfExistingPart (folder);
    auto top = juce::String ("/");

    if (trustedTop.getFullPathName().isNotEmpty())
    {
        // A top that does not exist is compared by the path it would have.
        const auto [existingTop, missingBelowTop] = realPathOfExistingPart (trustedTop);
        const auto realTop =
            existingTop == "/" && missingBelowTop.isNotEmpty() ? missingBelowTop : existingTop + missingBelowTop;
        const auto wholePath = real == "/" && missing.isNotEmpty() ? missing : real + missing;

        if (wholePath == realTop || wholePath.startsWith (realTop == "/" ? realTop : realTop + "/"))
            top = missingBelowTop.isEmpty() ? realTop : juce::String(); // a missing top holds nothing to check
    }

    if (top.isEmpty())
        return {};

    // From the top down, so the folder named is the one to mend first.
    juce::StringArray chain;

    for (auto step = juce::File (real);; step = step.getParentDirectory())
    {
        chain.insert (0, step.getFullPathName());

        if (step.getFullPathName() == top || step.getParentDirectory() == step)
            break;
    }

    for (const auto& path : chain)
        if (! onlyRootCanChange (path))
            return juce::File (path);

    return {};
}
} // namespace qln
