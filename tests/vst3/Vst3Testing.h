#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace qln::test
{
/** The bundle the plug-in target built, and the module inside it where a Linux host looks for it:
    Contents/<architecture>-linux/<bundle name>.so. */
inline juce::File vst3Bundle() { return juce::File (QLN_VST3_BUNDLE); }
inline juce::File vst3ModuleFile()
{
    return vst3Bundle()
        .getChildFile ("Contents/x86_64-linux")
        .getChildFile (vst3Bundle().getFileNameWithoutExtension() + ".so");
}

// What hosts read before they create anything. The class identifiers are stored in hosts' projects and
// must never change: the framework's fixed words for its component and controller classes, then the
// maker code "Tzmk" and the plug-in code "Qln1" (54 7A 6D 6B, 51 6C 6E 31).
inline constexpr const char* componentClassId = "ABCDEF019182FAEB547A6D6B516C6E31";
inline constexpr const char* controllerClassId = "ABCDEF011234ABCD547A6D6B516C6E31";
inline constexpr const char* pluginName = "norvo Quillon";
inline constexpr const char* vendorName = "norvo.";
inline constexpr const char* vendorUrl = "https://norvo.example/";
inline constexpr const char* vendorEmail = "help@norvo.example";
inline constexpr const char* subCategories = "Fx|Dynamics";

/** The text in a fixed-size field, up to its terminator (or the whole field when there is none). */
template <typename Char, std::size_t size>
std::basic_string<Char> fieldText (const Char (&field)[size])
{
    return std::basic_string<Char> (field, (std::size_t) (std::find (field, field + size, Char {}) - field));
}

/** Hosts copy these fields whole: after the text's terminator every element must be zero. */
template <typename Char, std::size_t size>
::testing::AssertionResult isZeroPadded (const Char (&field)[size])
{
    const auto end = std::find (field, field + size, Char {});
    if (end == field + size)
        return ::testing::AssertionFailure() << "no terminator in a field of " << size;
    if (! std::all_of (end, field + size, [] (Char c) { return c == Char {}; }))
        return ::testing::AssertionFailure() << "stray bytes after the text";
    return ::testing::AssertionSuccess();
}
} // namespace qln::test
