/*
 * Checks how Engine records an installation in its registry store and takes it out again. It
 * covers each value written under the product and uninstall keys with its type, the size value
 * kept to 32 bits, removal that spares other keys, separation between engines on different test
 * roots, and doing nothing when the store cannot be written. Every check reads back through
 * engine.registry() or engine.readInstalled().
 */
#include "setup/Engine.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

namespace qln::setup
{
namespace
{
using Type = RegistryStore::ValueType;

// Members are built in declaration order, so the test root exists before the engine gets its
// folder, and the engine exists before its default options are taken.
class EngineRegistry : public ::testing::Test
{
protected:
    test::TestRoot root;
    Engine engine { root.folder };
    Options options = engine.defaultOptions();
};
} // namespace

TEST_F (EngineRegistry, WritesEveryValueOfBothKeysWithItsType)
{
    constexpr juce::int64 totalBytes = 23864482;
    engine.writeRegistry (options, totalBytes);

    const auto app = options.appDir.getFullPathName();
    const auto setup = options.appDir.getChildFile ("norvo Quillon Setup").getFullPathName();
    const auto product = engine.productKey(), uninstall = engine.uninstallKey();

    struct Case
    {
        juce::String path;
        Type type;
        juce::String value;
    };
    // Number values are compared as text through getValue, with the type checked on its own, so
    // each case must match on both.
    const Case cases[] = {
        { product + "InstallDir", Type::string, app },
        { product + "Vst3Dir", Type::string, options.vst3Dir.getFullPathName() },
        { product + "Version", Type::string, "1.1.0" }, { uninstall + "DisplayName", Type::string, "norvo Quillon" },
        { uninstall + "DisplayVersion", Type::string, "1.1.0" }, { uninstall + "Publisher", Type::string, "norvo." },
        { uninstall + "InstallLocation", Type::string, app }, { uninstall + "DisplayIcon", Type::string, setup },
        { uninstall + "UninstallString", Type::string, "\"" + setup + "\" --uninstall" },
        { uninstall + "ModifyPath", Type::string, "\"" + setup + "\"" }, { uninstall + "NoModify", Type::number, "0" },
        { uninstall + "NoRepair", Type::number, "1" },
        { uninstall + "EstimatedSize", Type::number, juce::String (totalBytes / 1024) }, // KiB, truncated: 23305
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (engine.registry().getValueType (c.path), c.type) << c.path;
        EXPECT_EQ (engine.registry().getValue (c.path), c.value) << c.path;
    }

    // Only the scheme of these two values is fixed here; the rest of each address is left free.
    EXPECT_TRUE (engine.registry().getValue (uninstall + "URLInfoAbout").startsWith ("https://"));
    EXPECT_TRUE (engine.registry().getValue (uninstall + "HelpLink").startsWith ("mailto:"));
    EXPECT_EQ (engine.registry().getValueType (uninstall + "URLInfoAbout"), Type::string);
    EXPECT_EQ (engine.registry().getValueType (uninstall + "HelpLink"), Type::string);
}

TEST_F (EngineRegistry, TheEstimatedSizeIsStoredAs32Bits)
{
    // The byte count divides to 2^32 + 5 KiB with 1023 bytes to spare. Truncation drops the spare
    // bytes and keeping the low 32 bits drops 2^32, so the stored text must be "5".
    constexpr juce::int64 kiB = 1024, beyond32Bits = juce::int64 (1) << 32, rest = 5;
    engine.writeRegistry (options, (beyond32Bits + rest) * kiB + kiB - 1);

    EXPECT_EQ (engine.registry().getValue (engine.uninstallKey() + "EstimatedSize"), juce::String (rest));
}

TEST_F (EngineRegistry, RemovalDeletesBothKeysAndNothingElse)
{
    const auto neighbour = "HKEY_CURRENT_USER\\Software\\norvo\\SetupTest\\norvo Quillon 2\\Product\\InstallDir";
    // Written before the product's values, so removal meets an existing, separately named key that
    // it must leave alone.
    ASSERT_TRUE (engine.registry().setValue (neighbour, "/elsewhere"));
    engine.writeRegistry (options, 0);
    // Confirms that the write took effect; otherwise the removal checks below would pass
    // trivially.
    ASSERT_TRUE (engine.readInstalled().found);

    engine.removeRegistry();

    EXPECT_FALSE (engine.registry().keyExists (engine.productKey()));
    EXPECT_FALSE (engine.registry().keyExists (engine.uninstallKey()));
    EXPECT_FALSE (engine.readInstalled().found);
    EXPECT_EQ (engine.registry().getValue (neighbour), "/elsewhere");

    engine.removeRegistry(); // nothing left to remove: still no failure
}

TEST_F (EngineRegistry, TwoTestRootsNeverSeeEachOthersKeys)
{
    test::TestRoot otherRoot;
    Engine other (otherRoot.folder);

    engine.writeRegistry (options, 0);

    EXPECT_TRUE (engine.readInstalled().found);
    EXPECT_FALSE (other.readInstalled().found);

    // The other engine's write and removal must not touch this engine's entry, which still reads
    // back with its own program folder.
    other.writeRegistry (other.defaultOptions(), 0);
    other.removeRegistry();

    EXPECT_EQ (engine.readInstalled().appDir, options.appDir);
}

// Registry failures never stop an operation: with a file where the store's folder must go, writing
// and removing do nothing, and nothing reads as installed.
TEST_F (EngineRegistry, AStoreThatCannotBeWrittenIsIgnored)
{
    test::TestRoot::makeFile (engine.registry().getFile().getParentDirectory(), "in the way");

    engine.writeRegistry (options, 0);
    engine.removeRegistry();

    EXPECT_FALSE (engine.readInstalled().found);
    // No store file is created either, so a later read finds nothing at all.
    EXPECT_FALSE (engine.registry().getFile().exists());
}
} // namespace qln::setup
