/*
 * Gives tests two helpers: a processor that builds the real parameter layout into a value-tree
 * state and does nothing else, and a listener that records what that processor reports to its
 * listeners. A test creates a LayoutProcessor, attaches a HostRecorder, then moves parameters
 * through setPlainValue, and each change lands in the recorder's maps under the parameter's index.
 * The recorder holds a reference to the processor and unregisters in its destructor, so it must be
 * destroyed before the processor.
 */
#pragma once

#include "processor/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

namespace qln::test
{
/** The smallest processor that holds the real parameters, for tests of the layout and the presets
    before the real processor exists. Processes nothing. */
class LayoutProcessor final : public juce::AudioProcessor
{
public:
    LayoutProcessor()
        : parameters (*this, nullptr, "QLN", createParameterLayout())
    {
    }

    juce::RangedAudioParameter& parameter (const juce::String& identifier)
    {
        // Looks the parameter up by its identifier; the assertion flags an identifier the layout
        // does not hold.
        auto* found = parameters.getParameter (identifier);
        jassert (found != nullptr);
        return *found;
    }

    float plainValue (const juce::String& identifier)
    {
        auto& p = parameter (identifier);
        // Maps the stored normalised value back into the parameter's own range, so for a linear
        // range of 0 to 10 a stored 0.5 gives 5.
        return p.convertFrom0to1 (p.getValue());
    }

    void setPlainValue (const juce::String& identifier, float value)
    {
        auto& p = parameter (identifier);
        // Notifying the host reaches every registered listener, so a HostRecorder receives the
        // normalised value, not the plain one passed in.
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    const juce::String getName() const override { return "LayoutProcessor"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // No undo manager is given, so changes made through this state cannot be undone.
    juce::AudioProcessorValueTreeState parameters;
};

/** Records what the host would see: value changes and gestures, per parameter index. */
class HostRecorder final : public juce::AudioProcessorListener
{
public:
    explicit HostRecorder (juce::AudioProcessor& processorToWatch)
        : processor (processorToWatch)
    {
        processor.addListener (this);
    }

    ~HostRecorder() override { processor.removeListener (this); }

    void clear()
    {
        changes.clear();
        gestureBegins.clear();
        gestureEnds.clear();
    }

    int totalChanges() const { return total (changes); }
    int totalGestures() const { return total (gestureBegins); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
    {
        // The first change for an index creates its vector; values are kept in the order they
        // arrive.
        changes[index].push_back (newValue);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        ++gestureBegins[index];
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++gestureEnds[index]; }

    std::map<int, std::vector<float>> changes; // every normalised value sent, per parameter index
    // Begins and ends are counted apart, per index, so a test can check that every begun gesture
    // was also ended.
    std::map<int, int> gestureBegins, gestureEnds;

private:
    static int total (const std::map<int, int>& counts)
    {
        int sum = 0;
        for (const auto& entry : counts)
            sum += entry.second;
        return sum;
    }

    // Counts every recorded value across all indices, not the number of indices that changed.
    static int total (const std::map<int, std::vector<float>>& values)
    {
        int sum = 0;
        for (const auto& entry : values)
            sum += (int) entry.second.size();
        return sum;
    }

    juce::AudioProcessor& processor;
};
} // namespace qln::test
