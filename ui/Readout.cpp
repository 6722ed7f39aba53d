#include "ui/Readout.h"

#include "ui/Fonts.h"
#include "ui/KeyboardFocus.h"
#include "ui/PaintingNotation.h"
#include "ui/Palette.h"
#include "ui/TextConstants.h"
#include "ui/TextLine.h"

namespace qln::ui
{
using namespace notation;

namespace
{
const juce::String tooltipText { "Double click to type a value" };

constexpr float fieldCorner = 3.0f, glowCorner = 2.0f;
constexpr float maximumTextHeight = 13.5f;
constexpr float textShareOfField = 0.68f;  // of the field's height
constexpr float editorTextShare = 0.66f;   // of the component's height
constexpr float minimumTextSqueeze = 0.8f; // long values are squeezed to 80 % before they are cut
constexpr float dimmedTextAlpha = 0.32f, glowAlpha = 0.1f;
constexpr int editorInset = 2; // the editor leaves the field's rim visible
constexpr int editorSideBorder = 2, editorLeftIndent = 2;
constexpr int noParameterTextLimit = 0; // the framework's "no length limit"

const juce::Colour editorBackground { 0xff0b0c0d };
constexpr float editorOutlineAlpha = 0.6f;

/** The parameters' own texts use the ASCII hyphen for negative numbers ("-24.0 dB"), as hosts expect;
    on the faceplate every negative number starts with the typographic minus instead. */
juce::String withTypographicMinus (const juce::String& plain)
{
    juce::String result;
    result.preallocateBytes (plain.getNumBytesAsUTF8() + 4);

    for (auto p = plain.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto character = *p;
        const auto next = *(p + 1);
        const auto startsNumber = juce::CharacterFunctions::isDigit (next) || next == '.';
        result += (character == '-' && startsNumber) ? minusSign : juce::String::charToString (character);
    }

    return result;
}
} // namespace

Readout::Readout (juce::RangedAudioParameter& parameterToShow, ValueToText valueToTextToUse)
    : parameter (parameterToShow)
    , valueToText (std::move (valueToTextToUse))
    , attachment (
          parameterToShow, [this] (float plainValue) { parameterChanged (plainValue); }, nullptr)
{
    attachment.sendInitialUpdate();
    setMouseCursor (juce::MouseCursor::IBeamCursor);
    setTooltip (tooltipText);
    neverTakeKeyboardFocus (*this); // only its inline editor takes the keys, while the user types
}

Readout::~Readout()
{
    // The editor is deleted with the readout; none of its callbacks may reach a half-destroyed readout.
    if (editor != nullptr)
    {
        editor->onReturnKey = nullptr;
        editor->onEscapeKey = nullptr;
        editor->onFocusLost = nullptr;
    }
}

void Readout::parameterChanged (float plainValue)
{
    auto newText =
        valueToText != nullptr
            ? valueToText (plainValue)
            : withTypographicMinus (parameter.getText (parameter.convertTo0to1 (plainValue), noParameterTextLimit));

    // A value that moved without changing its text (a host writing automation) costs no repaint.
    if (newText != text)
    {
        text = std::move (newText);
        repaint();
    }
}

void Readout::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (juce::jmax (0, getWidth() - 2));
    const auto h = static_cast<float> (juce::jmax (0, getHeight() - 2));
    const juce::Rectangle<float> field (1.0f, 1.0f, w, h);

    g.setColour (withAlpha (white, 0.1f));
    g.fillRoundedRectangle (field.translated (0.0f, 1.0f), fieldCorner); // a light lip under the field
    g.setGradientFill (
        juce::ColourGradient::vertical (juce::Colour (0xff050506), 1.0f, juce::Colour (0xff131417), 1.0f + h));
    g.fillRoundedRectangle (field, fieldCorner);
    g.setColour (withAlpha (black, 0.8f));
    g.drawRoundedRectangle (field, fieldCorner, 1.0f);

    if (editor != nullptr)
        return;

    const auto font = fonts::dmMonoMedium (juce::jmin (h * textShareOfField, maximumTextHeight));
    const auto colour = dimmed ? withAlpha (palette::accent, dimmedTextAlpha) : palette::readout;

    if (! dimmed)
    {
        g.setColour (withAlpha (palette::accent, glowAlpha)); // a faint amber glow behind the digits
        g.fillRoundedRectangle ({ 4.0f, 4.5f, juce::jmax (0.0f, w - 6.0f), juce::jmax (0.0f, h - 7.0f) }, glowCorner);
    }

    drawFittedTextLine (g, text, { 5.0f, 1.0f, juce::jmax (0.0f, w - 8.0f), h }, font, juce::Justification::centred,
        colour, minimumTextSqueeze);
}

void Readout::resized()
{
    if (editor != nullptr)
        editor->setBounds (editorInset, editorInset, juce::jmax (0, getWidth() - 2 * editorInset),
            juce::jmax (0, getHeight() - 2 * editorInset));
}

void Readout::mouseDoubleClick (const juce::MouseEvent&)
{
    editor = std::make_unique<juce::TextEditor>();
    editor->setFont (
        fonts::dmMonoMedium (juce::jmin (static_cast<float> (getHeight()) * editorTextShare, maximumTextHeight)));
    editor->setJustification (juce::Justification::centred);
    editor->setColour (juce::TextEditor::backgroundColourId, editorBackground);
    editor->setColour (juce::TextEditor::textColourId, palette::readout);
    editor->setColour (juce::TextEditor::outlineColourId, withAlpha (palette::accent, editorOutlineAlpha));
    editor->setColour (juce::TextEditor::focusedOutlineColourId, palette::accent);
    editor->setBorder (juce::BorderSize<int> (0, editorSideBorder, 0, editorSideBorder));
    editor->setIndents (editorLeftIndent, 0);
    editor->setText (withTypographicMinus (parameter.getCurrentValueAsText()), false);
    editor->selectAll();

    // The editor posts these as messages of its own; the readout may be gone by the time they arrive.
    const SafePointer<Readout> safeThis (this);
    editor->onReturnKey = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->finishEditing (true);
    };
    editor->onEscapeKey = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->finishEditing (false);
    };
    editor->onFocusLost = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->finishEditing (true);
    };

    addAndMakeVisible (*editor);
    resized();
    editor->grabKeyboardFocus();
    repaint();
}

bool Readout::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::tabKey || editor == nullptr || ! editor->hasKeyboardFocus (false))
        return false;

    finishEditing (true);
    return true;
}

void Readout::finishEditing (bool commit)
{
    // A hidden editor has finished already and only waits for its deletion: a second key or focus
    // message queued behind the first must not commit again.
    if (editor == nullptr || ! editor->isVisible())
        return;

    const auto typed = editor->getText().trim();

    // Deleted on the next turn of the loop, not inside the editor's own callback. The call deletes only the
    // editor it was posted for: a new double-click may have replaced it by then.
    juce::MessageManager::callAsync (
        [safeThis = SafePointer<Readout> (this), retiring = SafePointer<juce::TextEditor> (editor.get())]
        {
            if (safeThis != nullptr && retiring != nullptr && safeThis->editor.get() == retiring.getComponent())
            {
                safeThis->editor.reset();
                safeThis->repaint();
            }
        });

    // Hiding takes the focus away, which must not finish this editing a second time. The focus goes
    // nowhere: hiding would hand it to the nearest component above that takes it.
    editor->onFocusLost = nullptr;
    editor->onReturnKey = nullptr;
    editor->onEscapeKey = nullptr;
    releaseKeyboardFocus (*editor);
    editor->setVisible (false);

    if (commit && typed.isNotEmpty())
        attachment.setValueAsCompleteGesture (parameter.convertFrom0to1 (parameter.getValueForText (typed)));
}
} // namespace qln::ui
