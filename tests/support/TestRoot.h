#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

namespace qln::test
{
/** A fresh, empty folder below the temporary folder for one test, removed with its content afterwards:
    the `--test-root` of the setup's tests. */
class TestRoot
{
public:
    TestRoot()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile (
                          "qln-setup-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
    {
        // Closed to others whatever the umask: an elevated setup refuses a test root others can change.
        folder.createDirectory();
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }

    ~TestRoot() { folder.deleteRecursively(); }

    TestRoot (const TestRoot&) = delete;
    TestRoot& operator= (const TestRoot&) = delete;

    /** Creates `file` (and its folders) holding `text`. */
    static juce::File makeFile (const juce::File& file, const juce::String& text = "content")
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }

    const juce::File folder;
};

/** Every entry below `folder` (links listed, never walked into), sorted: a folder as "path/", a file as
    "path: content". A picture of a tree to compare before and after an operation. */
inline juce::StringArray treeOf (const juce::File& folder)
{
    juce::StringArray lines;

    for (const auto& file :
        folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        lines.add (file.getRelativePathFrom (folder) + (file.isDirectory() ? "/" : ": " + file.loadFileAsString()));

    lines.sort (false);
    return lines;
}
} // namespace qln::test
