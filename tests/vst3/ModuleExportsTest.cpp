// The symbols the module exports, as the binary tools list them.
#include "Vst3Testing.h"

#include <gtest/gtest.h>

#include <set>

namespace qln
{
// A Linux host looks up exactly these three. Anything more would let the module's own code bind to
// another module's copies in the same host, or keep it from unloading; the Windows entry points
// (InitDll, ExitDll) have no meaning here.
TEST (ModuleExports, AreTheThreeEntryPointsOfALinuxModule)
{
    juce::ChildProcess nm;
    ASSERT_TRUE (
        nm.start (juce::StringArray { QLN_NM, "-D", "--defined-only", test::vst3ModuleFile().getFullPathName() }));
    const auto listing = nm.readAllProcessOutput();
    ASSERT_EQ (nm.getExitCode(), 0u) << listing;

    // Lines are "address type name"; the entry points are code ("T").
    std::set<juce::String> functions, others;
    for (const auto& line : juce::StringArray::fromLines (listing.trim()))
    {
        const auto fields = juce::StringArray::fromTokens (line, " ", "");
        ASSERT_EQ (fields.size(), 3) << line;
        (fields[1] == "T" ? functions : others).insert (fields[2]);
    }

    EXPECT_EQ (functions, (std::set<juce::String> { "GetPluginFactory", "ModuleEntry", "ModuleExit" }));
    for (const auto& name : others)
        ADD_FAILURE() << "also exported: " << name;
}
} // namespace qln
