#pragma once

#include <juce_core/juce_core.h>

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
        folder.createDirectory();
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
} // namespace qln::test
