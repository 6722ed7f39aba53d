#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace qln::ui
{
/** The amber value display under a knob: shows its parameter's value as text and, on a double-click,
    takes a typed value in an inline editor.

    Return, Tab or a click elsewhere (focus loss) commits, Escape cancels; a blank field changes nothing. A
    committed text goes through the parameter's own parser (which clamps to its range) and reaches the
    parameter as one complete gesture through the framework's attachment. The editor disappears at once
    and is deleted on the next turn of the message loop, never inside its own key or focus callback.
    Negative numbers show the typographic minus (U+2212), in the display and in the editor.

    Message thread only; parameter changes from other threads arrive through the attachment. */
class Readout : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** Plain parameter value to the text shown. */
    using ValueToText = std::function<juce::String (float plainValue)>;

    /** Shows `parameterToShow` through `valueToText`, or through the parameter's own text when that is
        empty. The tooltip is "Double click to type a value". */
    Readout (juce::RangedAudioParameter& parameterToShow, ValueToText valueToText);
    ~Readout() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;

    /** Tab in the inline editor (which leaves it to its parent) commits, as a click elsewhere does: nothing
        else of the editor takes the focus it would move on to. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** The text shown. */
    const juce::String& getText() const noexcept { return text; }

    /** The inline editor while the user types (and until its deletion runs), else null. */
    juce::TextEditor* getEditor() const noexcept { return editor.get(); }

    bool dimmed = false; // drawn in a faint amber without its glow; the owner sets it and repaints

private:
    void parameterChanged (float plainValue);
    void finishEditing (bool commit);

    juce::RangedAudioParameter& parameter;
    ValueToText valueToText;
    juce::String text;
    std::unique_ptr<juce::TextEditor> editor;
    juce::ParameterAttachment attachment; // last: it calls back into the members above, so it goes first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Readout)
};
} // namespace qln::ui
