#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qln::setup
{
/** The setup's push button: an amber (primary) or dark (secondary) plate with one centred label, or with
    the label as a title and `description` as a smaller line below it. Disabled (this or a parent), a
    primary plate fades with its text and loses its glow; a secondary plate keeps its look and fades only
    its text. Message thread. */
class Button : public juce::Button
{
public:
    Button (const juce::String& buttonText, bool isPrimary);

    juce::String description; // empty: a single centred label
    bool primary = false;     // amber plate
    bool danger = false;      // light outline on a secondary plate (a destructive choice)

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Button)
};
} // namespace qln::setup
