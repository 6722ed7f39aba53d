#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace qln::ui
{
/** The needle meter of the faceplate: a printed paper face with a VU scale and a gain scale, a needle
    with its shadows, a warm lamp glow and a glass layer. Depending on `mode` the needle shows the input
    level, the gain the leveler applies, or the output level.

    The owner (the editor) computes the needle's target each frame, moves the needle with stepNeedle()
    and writes `mode` and `lampLevel`; it repaints only what moved. Face and glass are rendered once into
    images at the physical pixel scale and again only after a resize or a scale change of more than 0.01;
    a frame draws the two images, three needle paths, the glow and the legend.

    Geometry (meter of w x h): the window is (13, 13, innerW, innerH) with innerW = w - 26 and
    innerH = h - 26 (never below 0); the needle pivots below the window at (innerW / 2 + 13,
    13 + 1.24 innerH); scale position 0 is the left end of the printed scales and 1 the right end, about
    50 degrees either side of straight up. Message thread only. */
class VuMeter : public juce::Component
{
public:
    static constexpr int modeInput = 0, modeGain = 1, modeOutput = 2;
    static constexpr double maxStepSeconds = 0.25; // one call of stepNeedle covers at most this much time

    VuMeter();
    ~VuMeter() override;

    /** Advances the needle state (position in scale units, velocity in units per second) by `dt` seconds
        towards `target`: a damped spring (13.5 rad/s, damping ratio 0.81) integrated in sub-steps of at
        most 0.5 ms, with end stops at -0.03 and 1.06 that return 30 % of the speed. A target that is not
        finite counts as 0; dt is limited to 0 .. maxStepSeconds (NaN counts as 0). Allocates nothing. */
    static void stepNeedle (double& position, double& velocity, double target, double dt) noexcept;

    /** The VU scale position of a level in dB relative to the reference: 0 dB at 0.708, +3 dB at 1. */
    static double vuScalePosition (double db) noexcept;

    /** The gain scale position of a gain in dB: 0 dB at 0.5, +-12 dB at the ends (limited to +-13 dB). */
    static double gainScalePosition (double gainDb) noexcept;

    /** The lamp glow's alphas (bytes) at its centre, at 0.3 and at 0.62 of its radius for a lamp level:
        the glow depends on the level only through them, so a flicker that leaves them alone changes no
        pixel and needs no repaint. */
    static std::array<juce::uint8, 3> glowAlphas (float level) noexcept;

    void resized() override;
    void paint (juce::Graphics& g) override;

    /** Sets the source (modeInput, modeGain, modeOutput); a new one repaints the whole meter, since the
        legend word under the needle changes with it and a frame repaints only what the needle swept. */
    void setMode (int newMode);

    /** When set, paints what lies behind the view (the panel it sits on) first, so the view can be
        opaque. */
    std::function<void (juce::Graphics&)> paintBackdrop;

    /** What a needle move from `fromPosition` to needlePosition changes on screen: the strip both needles
        and their shadows sweep, as a few horizontal bands within (9, 9, innerW + 8, innerH + 8), so a
        frame repaints a sliver of the face instead of all of it. */
    juce::RectangleList<int> needleRepaintArea (double fromPosition) const;

    /** The cached layers (null until painted and after a resize) and the pixel scale they were made for. */
    const juce::Image& getFaceImage() const noexcept { return faceImage; }
    const juce::Image& getGlassImage() const noexcept { return glassImage; }
    float getImageScale() const noexcept { return imageScale; }

    int mode = modeGain;         // 0 input, 1 gain, 2 output; written through setMode
    double needlePosition = 0.5; // scale units: mid-scale, at rest
    double needleVelocity = 0.0; // scale units per second
    float lampLevel = 1.0f;      // brightness of the lamp glow, 1 nominal (flickers a little)

    /** The static layers in meter coordinates: the printed face under the needle and the glass over it.
        paint() caches them; their texts reach a TextProbe context only when drawn on it directly. */
    void renderFace (juce::Graphics& g) const;
    void renderGlass (juce::Graphics& g) const;

private:
    juce::Path needlePath (juce::Point<float> offset) const;
    void drawScaleArc (juce::Graphics& g, float radius, double fromPosition, double toPosition, float thickness) const;
    juce::Rectangle<float> lampHouseArea() const;

    juce::Image faceImage;
    juce::Image glassImage;
    float imageScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuMeter)
};
} // namespace qln::ui
