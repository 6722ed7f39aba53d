#pragma once

#include "processor/Preset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace qln
{
/** Normalised values (0..1) of the managed parameters in layout order: what the A/B slots, the undo
    history and the state's slots hold. */
using ValueList = std::vector<float>;

/** Everything the preset bar works on: the current preset name, the values at the last load or save
    (the reference for "modified"), the two A/B slots and the undo history the processor's timer fills through
   captureUndoStep. Loads presets onto the parameters with host gestures, steps through the preset list, and applies
    stored value lists.

    Managed parameters are all parameters except "bypass", "delta" and "gainOut": no preset, slot or
    undo step ever bypasses the plug-in or writes the gain read-out.

    Threads: the parameter operations run on the message thread. The stored data (name, clean values,
    slots, active slot, undo history) is reached only through the functions below, which hold an
    internal lock, because the host's state calls read and replace it from their own thread; what must
    be one step (the state's picture, a loaded state, an undo capture) is one function. No function
    holds the lock while parameters are written, so host callbacks never run under it. Never call from
    the audio thread. */
class PresetManager
{
public:
    /** Undo history: at most maxHistoryEntries value lists, oldest first. */
    struct UndoHistory
    {
        std::vector<ValueList> history;
        int historyIndex = -1;     // the entry that matches the current values after the last undo, redo or capture
        ValueList pendingValues;   // the changed values the undo capture is waiting on
        double pendingTime = -1.0; // when pendingValues were first seen, s; -1 when nothing is pending
    };

    static constexpr int maxHistoryEntries = 64;
    static constexpr double undoSettleSeconds = 0.3; // how long changed values must stand to become a step
    static constexpr float valueTolerance = 1.0e-6f; // closer normalised values count as equal
    static constexpr int numSlots = 2;               // A and B

    /** What the plug-in state keeps of the preset manager, read as one consistent picture. */
    struct StateData
    {
        juce::String name;
        int abSlot = 0;
        std::array<ValueList, numSlots> slots;
    };

    /** Binds to the parameters; name "Default", clean values and both slots are the current values;
        the history stays empty until the processor's first timer tick. */
    explicit PresetManager (juce::AudioProcessorValueTreeState& state);

    /** The parameters presets, slots and undo cover (20), in layout order. Fixed after construction. */
    const std::vector<juce::RangedAudioParameter*>& getManagedParameters() const noexcept { return managedParameters; }

    /** The current normalised value of each managed parameter, in order. */
    ValueList captureValues() const;

    /** Writes a stored value list: a list of the wrong length does nothing; each parameter more than
        valueTolerance away from its entry is set as one complete gesture; the others (and entries that
        are not finite) are left untouched, so the host sees gestures only for what changes. */
    void applyValues (const ValueList& values);

    /** Sets one parameter from a plain value, snapped and clamped into its range, as one complete
        gesture when it moves by more than valueTolerance. Unknown identifiers and values that are not
        finite do nothing. */
    void setParameterValue (const juce::String& identifier, float plainValue);

    /** Every managed parameter goes to its default and then to the preset's value where it lists one
        ("bypass", "delta", "gainOut" and unknown identifiers are skipped). Each parameter is written at
        most once, straight to its final value, so the audio thread never runs a block at the defaults
        in between. Then the current name becomes the preset's and the clean values the loaded ones.
        Slots and history are not touched. */
    void loadPreset (const Preset& preset);

    /** Loads the preset `delta` places after the current one in listPresets(), wrapping at both ends.
        The current one is the last entry named exactly like the current name (letter case counts), the
        first entry when none is. An empty list does nothing. */
    void stepPreset (int delta);
    /** The same over the factory presets and the user presets in `presetFolder`. */
    void stepPreset (int delta, const juce::File& presetFolder);

    /** The history becomes the single entry `values`, with nothing pending (a loaded state). */
    void resetHistory (const ValueList& values);

    /** Same length and every pair within valueTolerance. */
    static bool valuesMatch (const ValueList& a, const ValueList& b) noexcept;

    /** The factory presets in their order, then the user presets of userPresetFolder(). Reads the
        folder on every call. */
    static std::vector<Preset> listPresets();
    /** The same with the user presets of `presetFolder`. */
    static std::vector<Preset> listPresets (const juce::File& presetFolder);

    /** The user's application-data folder (KnownFolders::userApplicationData) / "norvo" / "Quillon" /
        "Presets". Not created here. */
    static juce::File userPresetFolder();

    juce::String getCurrentName() const;
    void setCurrentName (const juce::String& newName);

    /** The values at the last load or save; the preset shows as modified while captureValues differs. */
    ValueList getCleanValues() const;
    void setCleanValues (const ValueList& values);

    /** Slot 0 is A, 1 is B; other indices read an empty list and write nothing. */
    ValueList getSlot (int slotIndex) const;
    void setSlot (int slotIndex, const ValueList& values);

    /** The active slot, 0 or 1; other values are clamped. */
    int getAbSlot() const;
    void setAbSlot (int slotIndex);

    UndoHistory getUndoHistory() const;
    void setUndoHistory (const UndoHistory& newHistory);

    /** [message thread] The undo capture, once per timer tick at `nowSeconds`: the first call seeds the
        history with the current values; values that have differed from the current entry and stood
        still for undoSettleSeconds become a new entry (dropping any redo entries, keeping the newest
        maxHistoryEntries); values that came back to the current entry cancel the wait. */
    void captureUndoStep (double nowSeconds);

    /** [any thread] Name, active slot and both slots, as one picture. */
    StateData getStateData() const;

    /** [any thread] A loaded state, as one step: name, active slot (clamped), the slots that have a
        value (the others keep theirs); the current values become the clean values and the undo
        history's single entry. Call after the parameters took the state's values. */
    void restoreState (
        const juce::String& name, int slotIndex, const std::array<std::optional<ValueList>, numSlots>& loadedSlots);

    /** Called on the message thread before a value list (a preset, a slot, an undo step) is written to
        the parameters, so whatever else moves them (the processor's LEARN glide) can stop first. */
    std::function<void()> onBeforeValuesApplied;

private:
    /** The preset's final list: the defaults with the preset's values written over them. */
    ValueList valuesForPreset (const Preset& preset) const;
    int indexOfManaged (const juce::String& identifier) const noexcept;
    void stepThrough (int delta, const std::vector<Preset>& presets);

    juce::AudioProcessorValueTreeState& valueTreeState;
    std::vector<juce::RangedAudioParameter*> managedParameters;

    juce::CriticalSection lock; // guards the data below; reentrant
    juce::String currentName { "Default" };
    ValueList cleanValues;
    std::array<ValueList, numSlots> slots;
    int abSlot = 0;
    UndoHistory undo;
};
} // namespace qln
