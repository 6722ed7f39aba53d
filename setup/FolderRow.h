#pragma once

#include "setup/Button.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qln::setup
{
/** A labelled folder field: the label in capitals above a one-line path editor and a BROWSE button that
    picks a folder with the framework's file chooser. The pages read and set the text through `editor`.
    Message thread. */
class FolderRow : public juce::Component
{
public:
    explicit FolderRow (const juce::String& labelText);

    /** The text names a folder to install into (installFolderFromText): absolute, not the root under any
        spelling, not below a file. */
    bool isValid() const;

    /** The folder the text names, in its plain spelling, when isValid, else an empty juce::File. */
    juce::File getPath() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::String label;
    juce::TextEditor editor;
    Button browseButton;

private:
    std::unique_ptr<juce::FileChooser> chooser; // kept alive while it is open; replaced by the next BROWSE

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FolderRow)
};
} // namespace qln::setup
