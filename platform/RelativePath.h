#pragma once

#include <juce_core/juce_core.h>

#include <climits>
#include <cstddef>
#include <optional>

namespace qln
{
/** A path below a folder, kept as its names one by one: "Manual/User Manual.pdf" is the two steps
    "Manual" and "User Manual.pdf".

    A path made of steps is never read again as text, so no name can mean another place: "~x" is the
    file "~x" (the framework's paths read a leading "~" as a home folder), ".x" and "x.y" are plain names,
    and no step can be "." or "..", empty, or hold a "/". Each step is opened relative to the one before
    (FolderHandle). Plain value; any thread. */
class RelativePath
{
public:
    /** The folder itself: no steps. */
    RelativePath() = default;

    /** The longest text fromText takes, in UTF-8 bytes: the system's limit on a path (PATH_MAX, which
        counts the terminating zero). A file whose path below its folder is longer has no full path the
        system's calls take, so no real installation lists one. */
    static constexpr std::size_t maxTextBytes = PATH_MAX - 1;

    /** The steps of `text` split at "/"; nothing when isPlain refuses the text. */
    static std::optional<RelativePath> fromText (const juce::String& text);

    /** True when `text` is a plain path below a folder, found without splitting it: not longer than
        maxTextBytes, and no step empty, "." or "..". */
    static bool isPlain (const juce::String& text);

    /** True when `name` can be one step: not empty, not "." or "..", no "/" and no zero character. */
    static bool isName (const juce::String& name);

    /** This path with `name` (isName) added as its last step. */
    RelativePath child (const juce::String& name) const;

    /** The first `count` steps. */
    RelativePath prefix (int count) const;

    /** This path without its last step (the folder itself for a single step). */
    RelativePath parent() const { return prefix (size() - 1); }

    bool isEmpty() const noexcept { return steps.isEmpty(); }
    int size() const noexcept { return steps.size(); }
    const juce::String& operator[] (int index) const noexcept { return steps.getReference (index); }

    /** The last step; empty for the folder itself. */
    juce::String name() const { return steps.isEmpty() ? juce::String() : steps[steps.size() - 1]; }

    /** The steps joined with "/", as the install record writes them. */
    juce::String toText() const { return steps.joinIntoString ("/"); }

    /** `folder`'s full path, "/" and the steps: a text to show or to hand to another program, built by
        joining, never by reading the steps as a path again. */
    juce::String below (const juce::File& folder) const;

    bool operator== (const RelativePath& other) const { return steps == other.steps; }
    bool operator!= (const RelativePath& other) const { return ! operator== (other); }

private:
    juce::StringArray steps;
};
} // namespace qln
