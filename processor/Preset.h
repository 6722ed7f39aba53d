#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace qln
{
/** One entry of the preset list: a factory preset or a user preset read from its file. Copied by value
    (the preset bar keeps a copy of the list while its menu is open). */
struct Preset
{
    juce::String name;
    juce::String category;                              // a factory category, empty for the basics, "User"
    std::vector<std::pair<juce::String, float>> values; // (identifier, plain value), applied in this order
    bool factory = false;
    juce::File file; // the user preset's file; none for factory presets

    /** The longest name kept, in characters: a name read from a preset file or a saved state is cut to
        this. Far more than any display shows, and it keeps a state small: the framework's XML reader
        grows a text one escaped character at a time, and a megabyte-long name took it many seconds. */
    static constexpr int maxNameLength = 256;
};
} // namespace qln
