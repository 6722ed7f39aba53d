#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qln::ui
{
/** The large knob: a dark body of radius `radius` at `centre` with a grooved skirt, a knurled cap with a
    speckled, lathe-turned top and two engraved index lines pointing at `angle` (radians clockwise from
    12 o'clock); the speckles turn with it. An unlit knob is dimmed. Its shadows reach about half a radius
    beyond the body, down and to the right. Restores every transform it adds. Message thread. */
void drawBigKnob (juce::Graphics& g, juce::Point<float> centre, float radius, float angle, bool lit);

/** The bat-handle lever of a toggle switch: bushing, knurled nut and cone face of size `size` at `centre`,
    and a chrome lever 0.84 size long with a ball tip, pointing up when `up` is true, else down, with its
    shadow. Message thread. */
void drawBatHandle (juce::Graphics& g, juce::Point<float> centre, float size, bool up);

/** The face of a lamp key: a bezel 3 units around `lens`, the lens lit by `glow` (0 dark .. 1 lit, up to
    1.2 for a flicker's peak; clamped) in `lampColour`, with a glow around the key when lit, and `label`
    printed on the lens (Jost Bold, reported to a TextProbe context): pale on the dark lens, dark brown
    on the lit one. Message thread. */
void drawLampButton (
    juce::Graphics& g, juce::Rectangle<float> lens, float glow, juce::Colour lampColour, const juce::String& label);
} // namespace qln::ui
