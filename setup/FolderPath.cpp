/*
 * Turns typed folder text into a normalised absolute juce::File to install into, or an empty one
 * for the root, a climb above it, or a path through an existing file.
 */
#include "setup/FolderPath.h"

namespace qln::setup
{
const char* const incompleteFoldersMessage = "Choose two complete folder paths (for example /opt/norvo/Quillon).";

juce::File installFolderFromText (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (! trimmed.startsWithChar ('/'))
        return {};

    juce::StringArray steps;

    for (const auto& step : juce::StringArray::fromTokens (trimmed, "/", ""))
    {
        if (step.isEmpty() || step == ".")
            continue;

        if (step == "..")
        {
            if (steps.isEmpty())
                return {}; // above the root

            steps.remove (steps.size() - 1);
            continue;
        }

        steps.add (step);
    }

    if (steps.isEmpty())
        return {}; // the root itself

    const juce::File folder ("/" + steps.joinIntoString ("/"));

    // Walks up to the root, whose parent is itself; e.g. /opt/x is refused when /opt is a file.
    for (auto on = folder; on.getParentDirectory() != on; on = on.getParentDirectory())
        if (on.existsAsFile())
            return {};

    return folder;
}
} // namespace qln::setup
