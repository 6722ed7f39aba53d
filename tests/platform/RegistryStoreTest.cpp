#include "platform/RegistryStore.h"

#include "support/StringPool.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <thread>

namespace qln
{
namespace
{
using Type = RegistryStore::ValueType;
const juce::String key ("HKEY_LOCAL_MACHINE\\Software\\maker\\product\\");

class RegistryStoreTest : public ::testing::Test
{
protected:
    test::TestRoot root;
    const juce::File file = root.folder.getChildFile ("state").getChildFile ("registry.xml");
    RegistryStore store { file };
};
} // namespace

TEST_F (RegistryStoreTest, KeepsTypedValuesAndIgnoresLetterCaseInPaths)
{
    EXPECT_FALSE (file.exists()); // nothing is created before the first change

    ASSERT_TRUE (store.setValue (key + "Folder", "/opt/x y"));
    ASSERT_TRUE (store.setValue (key + "Count", (juce::uint32) 4000000000u));
    ASSERT_TRUE (store.setValue (key + "Text", "line one\nline two \"quoted\" <&>"));

    const RegistryStore reopened (file);
    EXPECT_EQ (reopened.getValue (key + "Folder"), "/opt/x y");
    EXPECT_EQ (reopened.getValueType (key + "Folder"), Type::string);
    EXPECT_EQ (reopened.getValue (key + "Count"), "4000000000");
    EXPECT_EQ (reopened.getValueType (key + "Count"), Type::number);
    EXPECT_EQ (reopened.getValue (key + "Text"), "line one\nline two \"quoted\" <&>");
    EXPECT_EQ (reopened.getValue ("hkey_local_machine\\SOFTWARE\\Maker\\product\\folder"), "/opt/x y");

    EXPECT_EQ (reopened.getValue (key + "Missing", "fallback"), "fallback");
    EXPECT_EQ (reopened.getValueType (key + "Missing"), Type::none);
    EXPECT_TRUE (reopened.keyExists ("HKEY_LOCAL_MACHINE\\Software\\maker"));
    EXPECT_FALSE (reopened.keyExists ("HKEY_LOCAL_MACHINE\\Software\\make"));

    ASSERT_TRUE (store.setValue (key + "COUNT", "now a text"));
    EXPECT_EQ (store.getValueType (key + "Count"), Type::string);
    EXPECT_EQ (store.getValue (key + "Count"), "now a text");
}

TEST_F (RegistryStoreTest, RefusesPathsOutsideTheRootKeys)
{
    for (const auto* path : { "NoBackslash", "HKEY_NOWHERE\\Software\\x", "Software\\x\\y", "\\x" })
    {
        EXPECT_FALSE (store.setValue (path, "v")) << path;
        EXPECT_FALSE (store.deleteKey (path)) << path;
    }

    EXPECT_FALSE (file.exists());
}

TEST_F (RegistryStoreTest, DeletingAKeyTakesItsSubKeysButNotKeysThatOnlyShareItsName)
{
    ASSERT_TRUE (store.setValue (key + "A", "1"));
    ASSERT_TRUE (store.setValue (key + "Sub\\B", "2"));
    ASSERT_TRUE (store.setValue ("HKEY_LOCAL_MACHINE\\Software\\maker\\product 2\\C", "3"));

    EXPECT_TRUE (store.deleteKey (key));

    EXPECT_FALSE (store.keyExists (key));
    EXPECT_FALSE (store.valueExists (key + "Sub\\B"));
    EXPECT_EQ (store.getValue ("HKEY_LOCAL_MACHINE\\Software\\maker\\product 2\\C"), "3");
    EXPECT_FALSE (store.deleteKey (key)); // already gone
}

// One read gives every value of one key, as the single reads give them, and none of its sub-keys'.
TEST_F (RegistryStoreTest, ReadsTheValuesOfAKeyInOneGo)
{
    EXPECT_TRUE (store.getValues (key).isEmpty());
    ASSERT_TRUE (store.setValue (key + "Folder", "/opt/x y"));
    ASSERT_TRUE (store.setValue (key + "Count", (juce::uint32) 7));
    ASSERT_TRUE (store.setValue (key + "Sub\\Inner", "below"));

    const auto values = store.getValues ("hkey_local_machine\\SOFTWARE\\maker\\Product"); // no final backslash
    EXPECT_FALSE (values.isEmpty());
    EXPECT_EQ (values.get ("folder"), "/opt/x y");
    EXPECT_EQ (values.get ("Count"), "7");
    EXPECT_EQ (values.get ("Inner", "none"), "none");
    EXPECT_EQ (store.getValues (key + "Sub").get ("Inner"), "below");
    EXPECT_TRUE (store.getValues ("HKEY_LOCAL_MACHINE\\Software\\maker").isEmpty());
}

// A store file that cannot be read must not be replaced by one holding only the newest value.
TEST_F (RegistryStoreTest, NeverOverwritesAFileItCannotRead)
{
    test::TestRoot::makeFile (file, "<RegistryStore><Key path=");

    EXPECT_FALSE (store.setValue (key + "A", "1"));
    EXPECT_FALSE (store.deleteKey (key));
    EXPECT_EQ (file.loadFileAsString(), "<RegistryStore><Key path=");
    EXPECT_EQ (store.getValue (key + "A", "none"), "none");
}

// The file keeps the framework's default text form, value for value, and a file in that form reads back.
TEST_F (RegistryStoreTest, KeepsItsFileFormat)
{
    ASSERT_TRUE (store.setValue (key + "Folder", "/opt/x & y"));
    ASSERT_TRUE (store.setValue (key + "Count", (juce::uint32) 7));

    const juce::String expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<RegistryStore>\r\n"
                                  "  <Key path=\"HKEY_LOCAL_MACHINE\\Software\\maker\\product\">\r\n"
                                  "    <Value name=\"Folder\" type=\"REG_SZ\" data=\"/opt/x &amp; y\"/>\r\n"
                                  "    <Value name=\"Count\" type=\"REG_DWORD\" data=\"7\"/>\r\n"
                                  "  </Key>\r\n</RegistryStore>\r\n";
    EXPECT_EQ (file.loadFileAsString(), expected);

    test::TestRoot::makeFile (file, expected.replace ("7", "8"));
    EXPECT_EQ (store.getValue (key + "Count"), "8");
    EXPECT_EQ (store.getValue (key + "Folder"), "/opt/x & y");
}

// The store is machine-wide and the elevated setup reads it: a file that declares anything (here an
// external parameter entity that would put a file's content into a value), nests without end or names an
// attribute twice is unreadable, so reads see no values and changes never overwrite it.
TEST_F (RegistryStoreTest, HostileFilesAreUnreadable)
{
    const auto secret = test::TestRoot::makeFile (root.folder.getChildFile ("secret.txt"), "SECRET words");
    const auto secretDtd = test::TestRoot::makeFile (root.folder.getChildFile ("secret.dtd"),
        "<!ENTITY % file SYSTEM \"file://" + secret.getFullPathName() + "\"><!ENTITY leak \"%file;\">");
    const auto value = "<Key path=\"HKEY_LOCAL_MACHINE\\Software\\maker\\product\"><Value name=\"A\" type=\"REG_SZ\" "
                       "data=\"&leak;\"/></Key>";

    const juce::String cases[] = {
        "<!DOCTYPE RegistryStore [<!ENTITY % p SYSTEM \"file://" + secretDtd.getFullPathName()
            + "\"> %p;]><RegistryStore>" + value + "</RegistryStore>",
        "<!DOCTYPE RegistryStore [<!ENTITY leak \"x&leak;\">]><RegistryStore>" + juce::String (value)
            + "</RegistryStore>",
        "<?><!DOCTYPE RegistryStore [<!ENTITY leak \"x&leak;\">]><RegistryStore>" + juce::String (value)
            + "</RegistryStore>",
        "<RegistryStore>" + juce::String::repeatedString ("<Key>", 200000) + "</RegistryStore>",
        "<RegistryStore><Key path=\"HKEY_LOCAL_MACHINE\\Software\\maker\\product\"><Value name=\"A\" name=\"B\" "
        "data=\"1\"/></Key></RegistryStore>",
    };

    for (const auto& text : cases)
    {
        test::TestRoot::makeFile (file, text);
        EXPECT_EQ (store.getValue (key + "A", "none"), "none") << text.substring (0, 80);
        EXPECT_FALSE (store.setValue (key + "B", "1")) << text.substring (0, 80);
        EXPECT_EQ (file.loadFileAsString(), text) << text.substring (0, 80);
    }
}

// The store writes four attribute names and three element names, and writes back whole what it read: a
// file holding any other name, as an attribute or as an element, is unreadable, never overwritten, and
// leaves none of its names in the framework's pool. The same names in the store's own spelling read.
TEST_F (RegistryStoreTest, FilesHoldingNamesItNeverWritesAreUnreadable)
{
    ASSERT_TRUE (store.setValue (key + "A", "1"));
    const auto clean = file.loadFileAsString();
    const auto fresh = stringpool::freshNames (5);

    const juce::String cases[] = {
        clean.replace ("<Value ", "<Value " + juce::String (fresh[0]) + "=\"x\" "),
        clean.replace ("<Key ", "<Key " + juce::String (fresh[1]) + "=\"x\" "),
        clean.replace ("<RegistryStore>", "<RegistryStore " + juce::String (fresh[2]) + "=\"x\">"),
        clean.replace ("</Key>", "<" + juce::String (fresh[3]) + "/></Key>"),
        clean.replace ("RegistryStore>", juce::String (fresh[4]) + ">"),
        clean.replace ("RegistryStore>", "registrystore>"),
    };

    stringpool::holdCollection();

    for (const auto& text : cases)
    {
        test::TestRoot::makeFile (file, text);
        EXPECT_EQ (store.getValue (key + "A", "none"), "none") << text;
        EXPECT_FALSE (store.setValue (key + "B", "1")) << text;
        EXPECT_EQ (file.loadFileAsString(), text);
    }

    EXPECT_EQ (stringpool::pooledOf (fresh), std::vector<std::string>());

    test::TestRoot::makeFile (
        file, clean.replace ("<Key ", "<KEY ").replace ("</Key>", "</KEY>").replace ("<Value ", "<value "));
    EXPECT_EQ (store.getValue (key + "A", "none"), "1") << "element names of the framework's any-case check";
}

// The store reads at most 1 MiB (what the setup writes is a few kilobytes): a change that would grow it
// beyond that is refused and the store stays as it was; one that keeps it within reads back.
TEST_F (RegistryStoreTest, ChangesThatWouldOutgrowWhatItReadsAreRefused)
{
    ASSERT_TRUE (store.setValue (key + "A", "1"));
    const auto before = file.loadFileAsString();

    EXPECT_FALSE (store.setValue (key + "Large", juce::String::repeatedString ("x", 1 << 20)));
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (store.getValue (key + "A"), "1");

    const auto large = juce::String::repeatedString ("x", 1000000);
    ASSERT_TRUE (store.setValue (key + "Large", large));
    EXPECT_EQ (store.getValue (key + "Large"), large);
    EXPECT_EQ (store.getValue (key + "A"), "1");
}

TEST_F (RegistryStoreTest, LeavesNoTemporaryFilesBehind)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (store.setValue (key + "V" + juce::String (i), "x"));
    ASSERT_TRUE (store.deleteKey (key));

    juce::StringArray names;
    for (const auto& entry : file.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (entry.getFileName());
    names.sort (false);

    EXPECT_EQ (names, juce::StringArray ({ "registry.xml", "registry.xml.lock" }));
}

// Each change is a read, a change and a write of the whole file; without the lock, two writers at once
// would each write back the file without the other's value.
TEST_F (RegistryStoreTest, ConcurrentWritersLoseNothing)
{
    constexpr int valuesPerWriter = 25;
    const auto writeValues = [this] (const juce::String& prefix)
    {
        RegistryStore own (file);
        for (int i = 0; i < valuesPerWriter; ++i)
            own.setValue (key + prefix + juce::String (i), (juce::uint32) i);
    };

    std::thread first (writeValues, juce::String ("first")), second (writeValues, juce::String ("second"));
    first.join();
    second.join();

    for (int i = 0; i < valuesPerWriter; ++i)
    {
        EXPECT_EQ (store.getValue (key + "first" + juce::String (i)), juce::String (i));
        EXPECT_EQ (store.getValue (key + "second" + juce::String (i)), juce::String (i));
    }
}
} // namespace qln
