#include "platform/RelativePath.h"

namespace qln
{
std::optional<RelativePath> RelativePath::fromText (const juce::String& text)
{
    RelativePath path;

    // Tokens are split without merging separators, so "a//b" keeps its empty step and is refused.
    path.steps.addTokens (text, "/", "");

    if (path.steps.isEmpty())
        return std::nullopt;

    for (const auto& step : path.steps)
        if (! isName (step))
            return std::nullopt;

    return path;
}

bool RelativePath::isName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsChar ('/') && ! name.containsChar (0);
}

RelativePath RelativePath::child (const juce::String& name) const
{
    jassert (isName (name));
    auto result = *this;
    result.steps.add (name);
    return result;
}

RelativePath RelativePath::prefix (int count) const
{
    RelativePath result;

    for (int i = 0; i < juce::jmin (count, steps.size()); ++i)
        result.steps.add (steps[i]);

    return result;
}

juce::String RelativePath::below (const juce::File& folder) const
{
    const auto base = folder.getFullPathName();

    if (isEmpty())
        return base;

    return (base.endsWithChar ('/') ? base : base + "/") + toText();
}
} // namespace qln
