#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qln
{
/** A round indicator lamp of the faceplate: a lens in a metal bezel that glows in the accent colour.

    It has no behaviour of its own: the owner writes `glow` and `lensRadius` and asks for a repaint. The
    lamp is drawn centred in its bounds; lit, its halo reaches 3.6 lens radii from the centre, so bounds
    of at least 7.2 radii square hold it. Unlit, it still shows its bezel, a dark amber lens, the facets
    and the highlight. Everything is drawn directly on every paint. Message thread only. */
class PilotLamp : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr float maxGlow = 1.2f; // a flicker's peak: halo and inner glow brighten, the lens no more

    PilotLamp() = default;
    ~PilotLamp() override;

    void paint (juce::Graphics& g) override;

    float glow = 0.0f;       // brightness; drawn clamped to 0 .. maxGlow
    float lensRadius = 7.5f; // design units; every size of the lamp is a multiple of it

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PilotLamp)
};
} // namespace qln
