#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace qln::ui
{
/** A faceplate dial bound to one parameter: the large knob (variant 0) or the small knurled one (any
    other variant), turned by dragging right or up through a 270-degree arc from 7:30 to 4:30.

    A plain drag is linear (320 pixels for the whole range on the large knob, 240 on the small one); with
    Ctrl held the drag is velocity-based for fine and fast moves. Double-click, or a click with Alt held,
    returns to the parameter's default. The framework's slider attachment writes the parameter, each drag
    or reset one gesture, and moves the knob when the parameter changes elsewhere. Clicks count up to
    1.3 knob radii from the centre; beyond that they fall through to what lies behind.

    The framework's Slider is already a tooltip client; the owner sets the tooltip. Message thread only. */
class Knob : public juce::Slider
{
public:
    /** Binds to the parameter `parameterId` of `state`, which must name one of its parameters. */
    Knob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, int variant);
    ~Knob() override;

    /** The pointer angle for the current value, radians clockwise from 12 o'clock: -0.75 pi at the
        minimum to +0.75 pi at the maximum. */
    float valueToAngle();

    /** True within 1.3 knob radii of the centre (the knob's radius is 0.33 of the smaller side). */
    bool hitTest (int x, int y) override;

    void paint (juce::Graphics& g) override;

    /** The bound parameter (its owner shows its value beside the knob). */
    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }

    const int variant;   // 0 = large knob, any other value = small knob
    bool dimmed = false; // drawn darkened; the owner sets it and repaints

private:
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace qln::ui
