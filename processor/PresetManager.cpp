/*
 * Holds the preset bar's data and writes value lists onto the parameters. The constructor collects
 * the managed parameters once, and every value list is indexed by that order. Parameter writes
 * take no lock and go through writeAsGesture. The stored name, clean values, slots, active slot
 * and undo history are touched only under `lock`. Functions that do both write the parameters
 * first and take the lock afterwards, so a later captureValues sees the new values.
 */
#include "processor/PresetManager.h"

#include "processor/FactoryPresets.h"
#include "processor/ParameterLayout.h"
#include "processor/UserPresets.h"

#include "platform/KnownFolders.h"

#include <cmath>

namespace qln
{
namespace
{
/** Parameters no preset, slot or undo step may touch: the host's bypass, the delta monitor and the
    read-out the processor writes itself. */
bool isUnmanaged (const juce::String& identifier)
{
    // Exact identifier comparisons.
    return identifier == parameterIds::bypass || identifier == parameterIds::delta
           || identifier == parameterIds::gainOut;
}

bool differs (float current, float wanted) noexcept
{
    // Strictly greater: a difference equal to the tolerance counts as unchanged, and a NaN on
    // either side compares false, so it never triggers a write.
    return std::abs (current - wanted) > PresetManager::valueTolerance;
}

/** One complete host gesture, so hosts record the change as one automation step. */
void writeAsGesture (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    // The single value change sits inside its own begin/end pair, so the host records it as one
    // complete gesture.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalisedValue);
    parameter.endChangeGesture();
}

/** The default as the parameter itself would hold it: snapped to its range, then normalised again. */
float normalisedDefault (const juce::RangedAudioParameter& parameter)
{
    // The default is clamped, then passed through the range and back, so the entry is the number
    // the parameter would report after taking its default. A loaded preset then compares equal to
    // its clean values.
    return parameter.convertTo0to1 (parameter.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue())));
}
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state)
    : valueTreeState (state)
{
    // Only ranged parameters can be managed. The order of getParameters fixes each parameter's
    // index in every value list.
    for (auto* parameter : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! isUnmanaged (ranged->getParameterID()))
                managedParameters.push_back (ranged);

    // One capture seeds the clean values and both slots, so A, B and the clean reference start
    // equal. The history stays empty.
    const auto initial = captureValues();
    cleanValues = initial;
    slots.fill (initial);
}

ValueList PresetManager::captureValues() const
{
    ValueList values;
    values.reserve (managedParameters.size());

    for (const auto* parameter : managedParameters)
        values.push_back (parameter->getValue());

    return values;
}

void PresetManager::applyValues (const ValueList& values)
{
    // For example, a 19-entry list against 20 managed parameters is ignored entirely rather than
    // applied in part.
    if (values.size() != managedParameters.size())
        return;

    // Runs before the loop even when no parameter will change.
    if (onBeforeValuesApplied)
        onBeforeValuesApplied();

    for (std::size_t i = 0; i < values.size(); ++i)
        if (std::isfinite (values[i]) && differs (managedParameters[i]->getValue(), values[i]))
            writeAsGesture (*managedParameters[i], values[i]);
}

void PresetManager::setParameterValue (const juce::String& identifier, float plainValue)
{
    // The lookup covers every parameter, unmanaged ones included, so unlike presets this can set
    // bypass, delta or gainOut.
    auto* parameter = valueTreeState.getParameter (identifier);

    if (parameter == nullptr || ! std::isfinite (plainValue))
        return;

    // convertTo0to1 snaps to a legal value first, which also clamps into the range.
    const auto normalised = parameter->convertTo0to1 (plainValue);

    if (differs (parameter->getValue(), normalised))
        writeAsGesture (*parameter, normalised);
}

int PresetManager::indexOfManaged (const juce::String& identifier) const noexcept
{
    for (std::size_t i = 0; i < managedParameters.size(); ++i)
        if (managedParameters[i]->getParameterID() == identifier)
            return (int) i;

    return -1;
}

ValueList PresetManager::valuesForPreset (const Preset& preset) const
{
    ValueList values;
    values.reserve (managedParameters.size());

    // Starting from the defaults means parameters the preset does not list are reset, not left as
    // they were.
    for (const auto* parameter : managedParameters)
        values.push_back (normalisedDefault (*parameter));

    // An identifier listed twice ends at its later value.
    for (const auto& [identifier, plainValue] : preset.values)
    {
        const auto index = indexOfManaged (identifier); // bypass, delta and gainOut are not managed

        if (index >= 0 && std::isfinite (plainValue))
            values[(std::size_t) index] = managedParameters[(std::size_t) index]->convertTo0to1 (plainValue);
    }

    return values;
}

void PresetManager::loadPreset (const Preset& preset)
{
    applyValues (valuesForPreset (preset));

    // The lock comes after the writes so no host callback runs under it. The clean values are read
    // back from the parameters, so they hold what the parameters accepted.
    const juce::ScopedLock sl (lock);
    currentName = preset.name;
    cleanValues = captureValues();
}

void PresetManager::stepPreset (int delta) { stepThrough (delta, listPresets()); }

void PresetManager::stepPreset (int delta, const juce::File& presetFolder)
{
    stepThrough (delta, listPresets (presetFolder));
}

void PresetManager::stepThrough (int delta, const std::vector<Preset>& presets)
{
    if (presets.empty())
        return;

    const auto name = getCurrentName();
    const auto count = (int) presets.size();
    int current = 0;

    // No break: the last match wins, and with no match current stays 0.
    for (int i = 0; i < count; ++i)
        if (presets[(std::size_t) i].name == name)
            current = i;

    // The double modulo keeps negative steps in range. With count 5, current 0 and delta -1: -1 %
    // 5 is -1, plus 5 gives 4, the last preset. With current 4 and delta 7: 11 % 5 gives 1.
    const auto next = ((current + delta) % count + count) % count;
    loadPreset (presets[(std::size_t) next]);
}

void PresetManager::captureUndoStep (double nowSeconds)
{
    // Parameters are read before locking. Reading does not call back into the host.
    const auto current = captureValues();
    const juce::ScopedLock sl (lock);

    // The first tick seeds the history and returns without recording a step.
    if (undo.history.empty())
    {
        undo.history = { current };
        undo.historyIndex = 0;
        undo.pendingValues = current;
        undo.pendingTime = -1.0;
        return;
    }

    // The preset bar moves the index; never let a stray one reach outside the history.
    undo.historyIndex = juce::jlimit (0, (int) undo.history.size() - 1, undo.historyIndex);

    // A change that came back to the recorded values cancels itself.
    if (valuesMatch (current, undo.history[(std::size_t) undo.historyIndex]))
    {
        undo.pendingTime = -1.0;
        return;
    }

    // Every further movement restarts the wait, so a knob turned for a while becomes one step.
    if (undo.pendingTime < 0.0 || ! valuesMatch (current, undo.pendingValues))
    {
        // The first change, or any further movement, stores the values and restarts the wait.
        undo.pendingValues = current;
        undo.pendingTime = nowSeconds;
        return;
    }

    // With pendingTime 10.0, a tick at 10.2 keeps waiting. A tick at 10.3 records, since 0.3 is
    // not below undoSettleSeconds.
    if (nowSeconds - undo.pendingTime < undoSettleSeconds)
        return;

    // Entries after the current index are the redo steps.
    undo.history.erase (undo.history.begin() + undo.historyIndex + 1, undo.history.end()); // redo is lost
    undo.history.push_back (current);

    // Dropping the oldest entry keeps 64. The index is then set from the new size, so it stays
    // valid.
    if ((int) undo.history.size() > maxHistoryEntries)
        undo.history.erase (undo.history.begin());

    undo.historyIndex = (int) undo.history.size() - 1;
    undo.pendingTime = -1.0;
}

PresetManager::StateData PresetManager::getStateData() const
{
    const juce::ScopedLock sl (lock);
    return { currentName, abSlot, slots };
}

void PresetManager::restoreState (
    const juce::String& name, int slotIndex, const std::array<std::optional<ValueList>, numSlots>& loadedSlots)
{
    const juce::ScopedLock sl (lock);
    currentName = name;
    abSlot = juce::jlimit (0, numSlots - 1, slotIndex);

    // Slots without a loaded value keep what they held.
    for (std::size_t i = 0; i < loadedSlots.size(); ++i)
        if (loadedSlots[i].has_value())
            slots[i] = *loadedSlots[i];

    // Read under the lock, so the clean values and history match the parameters as restored. The
    // parameters must already hold the state's values.
    const auto loadedValues = captureValues();
    cleanValues = loadedValues;
    resetHistory (loadedValues);
}

void PresetManager::resetHistory (const ValueList& values)
{
    const juce::ScopedLock sl (lock);
    undo.history = { values };
    undo.historyIndex = 0;
    undo.pendingValues = values;
    undo.pendingTime = -1.0;
}

bool PresetManager::valuesMatch (const ValueList& a, const ValueList& b) noexcept
{
    if (a.size() != b.size())
        return false;

    for (std::size_t i = 0; i < a.size(); ++i)
        if (! (std::abs (a[i] - b[i]) <= valueTolerance)) // a NaN entry never matches
            return false;

    return true;
}

std::vector<Preset> PresetManager::listPresets() { return listPresets (userPresetFolder()); }

std::vector<Preset> PresetManager::listPresets (const juce::File& presetFolder)
{
    auto presets = factoryPresets();

    for (auto& preset : readUserPresets (presetFolder))
        presets.push_back (std::move (preset));

    return presets;
}

juce::File PresetManager::userPresetFolder()
{
    // Built on every call. Nothing here checks or creates the folder.
    return KnownFolders::userApplicationData().getChildFile ("norvo").getChildFile ("Quillon").getChildFile ("Presets");
}

juce::String PresetManager::getCurrentName() const
{
    const juce::ScopedLock sl (lock);
    return currentName;
}

void PresetManager::setCurrentName (const juce::String& newName)
{
    const juce::ScopedLock sl (lock);
    currentName = newName;
}

ValueList PresetManager::getCleanValues() const
{
    const juce::ScopedLock sl (lock);
    return cleanValues;
}

void PresetManager::setCleanValues (const ValueList& values)
{
    const juce::ScopedLock sl (lock);
    cleanValues = values;
}

ValueList PresetManager::getSlot (int slotIndex) const
{
    jassert (juce::isPositiveAndBelow (slotIndex, numSlots));

    // The jassert only stops debug builds. In others an out-of-range index returns an empty list,
    // which applyValues then ignores for its wrong length.
    if (! juce::isPositiveAndBelow (slotIndex, numSlots))
        return {};

    const juce::ScopedLock sl (lock);
    return slots[(std::size_t) slotIndex];
}

void PresetManager::setSlot (int slotIndex, const ValueList& values)
{
    jassert (juce::isPositiveAndBelow (slotIndex, numSlots));

    if (! juce::isPositiveAndBelow (slotIndex, numSlots))
        return;

    const juce::ScopedLock sl (lock);
    slots[(std::size_t) slotIndex] = values;
}

int PresetManager::getAbSlot() const
{
    const juce::ScopedLock sl (lock);
    return abSlot;
}

void PresetManager::setAbSlot (int slotIndex)
{
    const juce::ScopedLock sl (lock);
    // For example 5 becomes 1 and -3 becomes 0.
    abSlot = juce::jlimit (0, numSlots - 1, slotIndex);
}

PresetManager::UndoHistory PresetManager::getUndoHistory() const
{
    const juce::ScopedLock sl (lock);
    return undo;
}

void PresetManager::setUndoHistory (const UndoHistory& newHistory)
{
    const juce::ScopedLock sl (lock);
    // Taken as given. A stray historyIndex is clamped by the next captureUndoStep.
    undo = newHistory;
}
} // namespace qln
