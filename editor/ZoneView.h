#pragma once

#include "engine/ZoneBand.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace qln
{
struct SpectrumAnalyser;
}

namespace qln::ui
{
/** The no-lift zone display and editor. Over a logarithmic axis from 60 Hz to 8 kHz it shows the input
    spectrum of the editor's analyser with its long-term average, shades the zone band of the "zoneLow"
    and "zoneHigh" parameters (through the engine's own makeZoneBand and responseDb, so it always shows
    the band the engine uses), draws the hold-back the engine applies now, and lets the user drag either
    edge or the whole band. A double-click resets the band.

    Layout: a 16-unit header (value read-out, caption, handles poking up into it), the plot below it, and
    a 13-unit axis row under the plot's inner area. The static background is rendered once per size and
    physical pixel scale into an image; a repaint only blits it.

    The owner (the editor) writes `zoneEnabled`, `holdBackDb` and `analyser` and repaints: the whole view
    when the switch or the hold-back changed, getPlotArea() after a spectrum step that moved it (see
    takeSpectrumChange). The edges reach the parameters only through attachments, one gesture per drag and
    per parameter. Message thread only. */
class ZoneView : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr double lowestHz = 60.0, highestHz = 8000.0; // the axis
    static constexpr float headerHeight = 16.0f;

    /** What a press starts. */
    enum DragMode
    {
        dragNone = 0,
        dragLowEdge = 1,
        dragHighEdge = 2,
        dragBand = 3
    };

    /** Binds to the two edge parameters (plain values in Hz); lowHz and highHz hold their values at once. */
    ZoneView (juce::RangedAudioParameter& lowParameter, juce::RangedAudioParameter& highParameter);
    ~ZoneView() override;

    void resized() override;
    void paint (juce::Graphics& g) override;

    /** When set, paints what lies behind the view (the panel it sits on) first, so the view can be
        opaque. */
    std::function<void (juce::Graphics&)> paintBackdrop;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;

    /** The drag mode a left press at `position` would start: an edge within 6 units (the low one on a
        tie, also in the 7 units above the plot), the band between the edges inside the plot, else none. */
    int hitTestEdges (juce::Point<float> position) const;

    /** The axis: x of a frequency (below 1 Hz counts as 1 Hz) and the frequency at an x. */
    float xOfFrequency (double hz) const noexcept;
    double frequencyAtX (float x) const noexcept;

    double getLowHz() const noexcept { return lowHz; }
    double getHighHz() const noexcept { return highHz; }
    int getDragMode() const noexcept { return dragMode; }
    juce::Rectangle<float> getPlotArea() const noexcept { return plotArea; }
    juce::Rectangle<float> getInnerArea() const noexcept { return innerArea; }

    /** The cached background (null until painted and after a resize) and the pixel scale it was drawn for. */
    const juce::Image& getBackgroundImage() const noexcept { return backgroundImage; }
    float getBackgroundScale() const noexcept { return backgroundScale; }

    bool zoneEnabled = false;                   // the "zone" switch as the editor last saw it
    float holdBackDb = 0.0f;                    // the engine's smoothed hold-back, dB (positive: held back)
    const SpectrumAnalyser* analyser = nullptr; // the editor's; no spectrum is drawn without it

    /** Whether the spectrum or its average as drawn (each band's height in the plot) moved by more
        than a hundredth of a dB since the last time this said so, or appeared or went; then it remembers
        them. The editor repaints the plot only then: after playback the spectrum settles below the plot
        and stays there. */
    bool takeSpectrumChange();

    /** The static background in view coordinates (plot, grid, axis labels, caption, gloss). paint() caches
        it; its texts reach a TextProbe context only when drawn on it directly. */
    void renderBackground (juce::Graphics& g) const;

private:
    void paintSpectrum (juce::Graphics& g, int x0, int x1, float fade);
    void paintHoldBack (juce::Graphics& g, int x0, int x1) const;
    void paintEdges (juce::Graphics& g, const ZoneBand& band) const;
    void paintHeader (juce::Graphics& g) const;

    /** Makes the zone's shading at `strength` the fill: each pixel column from x0 on whose weight exceeds
        0.02 in the alert colour at alpha round (255 x min (weight x strength x fade, 1)), the rest clear. */
    void setShadingFill (juce::Graphics& g, int x0, float strength, float fade);

    void endGestures();

    juce::RangedAudioParameter& lowParameter;
    juce::RangedAudioParameter& highParameter;
    std::unique_ptr<juce::ParameterAttachment> lowAttachment;
    std::unique_ptr<juce::ParameterAttachment> highAttachment;
    double lowHz = ZoneBand::restLowHz;
    double highHz = ZoneBand::restHighHz;
    int dragMode = dragNone;
    ZoneBand dragStartBand;
    float dragStartX = 0.0f;
    juce::Rectangle<float> plotArea;
    juce::Rectangle<float> innerArea;
    juce::Image backgroundImage;
    float backgroundScale = 0.0f;

    std::vector<float> columnWeights;   // per pixel column of this paint: share of a full hold-back there
    juce::Image shadingStrip;           // the shading of one row, repeated down the filled area
    std::vector<float> drawnSpectrum;   // band heights (0..1) of the spectrum and its average, as last taken
    std::vector<float> spectrumHeights; // takeSpectrumChange's scratch: the heights of this frame

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoneView)
};
} // namespace qln::ui
