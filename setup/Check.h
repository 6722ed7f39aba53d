#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qln::setup
{
/** The setup's tick box: a dark square box, an amber inner square when ticked, and the button text as
    its label. Message thread. */
class Check : public juce::ToggleButton
{
public:
    explicit Check (const juce::String& buttonText);

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Check)
};
} // namespace qln::setup
