#include "platform/RelativePath.h"

#include <algorithm>
#include <string_view>

namespace qln
{
std::optional<RelativePath> RelativePath::fromText (const juce::String& text)
{
    if (! isPlain (text))
        return std::nullopt;

    RelativePath path;

    // Tokens are split without merging separators: isPlain has refused empty steps.
    path.steps.addTokens (text, "/", "");
    return path;
}

bool RelativePath::isPlain (const juce::String& text)
{
    // Checked on the bytes, before anything is split or copied: a text of a few megabytes could hold
    // millions of steps. Within maxTextBytes there are at most 2,048.
    const std::string_view bytes (text.toRawUTF8());

    if (bytes.empty() || bytes.size() > maxTextBytes)
        return false;

    for (std::size_t start = 0; start <= bytes.size();)
    {
        const auto end = std::min (bytes.find ('/', start), bytes.size());
        const auto step = bytes.substr (start, end - start);

        if (step.empty() || step == "." || step == "..")
            return false;

        start = end + 1;
    }

    return true;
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
