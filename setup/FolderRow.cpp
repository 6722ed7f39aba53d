/*
 * Lays out and draws one labelled folder field: a path editor beside a BROWSE button, with the
 * label painted in capitals in a band above them. BROWSE opens an asynchronous folder chooser that
 * starts at the editor's current text and writes the chosen path back into the editor. Validity
 * and the resolved path both come from the editor text through installFolderFromText.
 */
#include "setup/FolderRow.h"

#include "setup/FolderPath.h"
#include "setup/SetupColours.h"
#include "ui/Fonts.h"
#include "ui/TextLine.h"

namespace qln::setup
{
namespace
{
constexpr float labelHeight = 11.76f, labelTracking = 0.18f, labelBandHeight = 16.0f;
constexpr float editorFontHeight = 13.5f;
constexpr int editorIndent = 8;
constexpr int fieldTop = 20, fieldBottomGap = 3, buttonGap = 8, maxBrowseWidth = 104;
constexpr juce::uint8 highlightAlpha = 0x59;
} // namespace

FolderRow::FolderRow (const juce::String& labelText)
    : label (labelText)
    , editor (juce::String(), 0)
    , browseButton ("BROWSE", false)
{
    addAndMakeVisible (editor);
    addAndMakeVisible (browseButton);

    editor.setFont (ui::fonts::dmMonoMedium (editorFontHeight));
    editor.setColour (juce::TextEditor::backgroundColourId, colours::well);
    editor.setColour (juce::TextEditor::textColourId, colours::light);
    editor.setColour (juce::TextEditor::outlineColourId, colours::outline);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, colours::accent);
    editor.setColour (juce::TextEditor::highlightColourId, colours::accent.withAlpha (highlightAlpha));
    editor.setColour (juce::CaretComponent::caretColourId, colours::accent);
    editor.setIndents (editorIndent, editorIndent);

    browseButton.onClick = [this]
    {
        const juce::File start (editor.getText());
        chooser = std::make_unique<juce::FileChooser> ("Choose a folder", start, juce::String());
        // The chooser's callback can run after the row is gone; the SafePointer is null then, so
        // the result is dropped and no freed editor is written.
        const juce::Component::SafePointer<FolderRow> row (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
            [row] (const juce::FileChooser& finished)
            {
                const auto path = finished.getResult().getFullPathName();
                // A cancelled chooser gives an empty path, which leaves the text as it was.
                if (row != nullptr && path.isNotEmpty())
                    row->editor.setText (path, true);
            });
    };
}

bool FolderRow::isValid() const { return getPath() != juce::File(); }

juce::File FolderRow::getPath() const { return installFolderFromText (editor.getText()); }

void FolderRow::paint (juce::Graphics& g)
{
    ui::drawTextLine (g, label.toUpperCase(),
        { 0.0f, 0.0f, (float) getWidth(), juce::jmin ((float) getHeight(), labelBandHeight) },
        ui::fonts::jostBold (labelHeight), juce::Justification::centredLeft, colours::body, labelTracking);
}

void FolderRow::resized()
{
    // | LABEL                              |
    // | editor                  | BROWSE   |
    const auto w = getWidth(), h = getHeight();
    const auto bw = juce::jmin (w, maxBrowseWidth);
    // When the row is shorter than fieldTop + 1, the button gets zero height, not a negative one;
    // e.g. w = 300 gives a 104-wide button at x 196.
    browseButton.setBounds (w - bw, fieldTop, bw, h < fieldTop + 1 ? 0 : h - fieldTop);
    // The gap is clamped to the width that is left, so a row narrower than the button gives the
    // editor zero width; e.g. w = 300 gives 196 - 8 = 188.
    editor.setBounds (
        0, fieldTop, (w - bw) - juce::jmin (w - bw, buttonGap), juce::jmax (h - fieldTop - fieldBottomGap, 0));
}
} // namespace qln::setup
