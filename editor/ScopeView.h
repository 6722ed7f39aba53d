#pragma once

#include "editor/ScopeLearnStatus.h"
#include "editor/ScopeLoudnessStats.h"
#include "engine/EngineSettings.h"
#include "engine/ScopeColumns.h"
#include "engine/ScopeData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qln::ui
{
/** The faceplate's history display: the last 8 seconds of the vocal in two lanes, input above output,
    each a mirrored level envelope on a 0 to -60 dB scale, with the phrase loudness as a line (green
    within 1.5 dB of the level the engine steers to), the floor and that reference as dashed lines, the
    applied gain as a curve in the output lane and stretches under the floor shaded red. A header above
    shows the state (NO AUDIO YET, LIVE, PREVIEW, STOPPED, LEARNING), gain and latency, and the LEARN
    progress or how even the shown phrases are.

    The data is reduced once per data, size or pixel-density change to one summary per physical pixel
    column and to phrase statistics; grid, axes and sheen come from two images cached at the physical
    resolution. So a paint never walks the frames. At whole pixel scales the lanes' traces are kept in
    a picture over the background that moves with the history, so a frame draws only new columns.

    The view only displays: the editor feeds it (setData and the public members below), it takes no
    mouse input and keeps no timer. Message thread only; the ScopeData it shows is immutable and may
    come from the preview thread. */
class ScopeView : public juce::Component
{
public:
    ScopeView();

    /** Shows `newData` (0 no data, 1 live, 2 preview, 3 stopped); a null pointer means mode 0 whatever
        `newMode` says. Rebuilds the columns and statistics and repaints the header and the lanes (the
        whole view when data starts or stops being shown). */
    void setData (std::shared_ptr<const ScopeData> newData, int newMode);

    void resized() override;
    void paint (juce::Graphics& g) override;

    // Written by the editor on the message thread; it repaints what it changed (header or whole view).
    int mode = 0;            // 0 no data, 1 live, 2 preview, 3 stopped (the editor sets 3 directly)
    EngineSettings settings; // the current settings the overlays and captions show
    float gainDb = 0.0f;     // header: the engine's current gain
    double latencyMs = 0.0;  // header: the reported latency
    bool bypassed = false;   // header: the gain reads "–"
    ScopeLearnStatus learn;
    float messageAlpha = 0.0f; // 0..1, opacity of the LEARN report box
    double clock = 0.0;        // animation time, s: drives the LEARN sweep

    /** The static background in view coordinates (fill, grid, axes). paint() caches it; its texts reach a
        TextProbe context only when drawn on it directly. */
    void paintBackground (juce::Graphics& g);

    // What the view derived, for its owner's checks and the tests.
    const std::shared_ptr<const ScopeData>& getData() const noexcept { return data; }
    const ScopeColumns& getColumns() const noexcept { return columns; }
    const ScopeLoudnessStats& getStats() const noexcept { return stats; }
    float getPixelScale() const noexcept { return pixelScale; }
    int getBackgroundRenderCount() const noexcept { return backgroundRenders; }
    /** Lane columns drawn into the kept lane picture so far (a scrolled frame draws only a few). */
    int getLaneColumnsDrawn() const noexcept { return lanesColumnsDrawn; }

    juce::Rectangle<float> getHeaderArea() const noexcept { return headerArea; }
    juce::Rectangle<float> getInputCaptionArea() const noexcept { return inputCaptionArea; }
    juce::Rectangle<float> getInputPlotArea() const noexcept { return inputPlotArea; }
    juce::Rectangle<float> getOutputCaptionArea() const noexcept { return outputCaptionArea; }
    juce::Rectangle<float> getOutputPlotArea() const noexcept { return outputPlotArea; }
    juce::Rectangle<float> getTimeAxisArea() const noexcept { return timeAxisArea; }

private:
    void rebuildColumns();
    float gainToY (float gain) const;

    // Background and lanes.
    void renderBackground (float scale);
    void paintGloss (juce::Graphics& g);
    void paintOverlays (juce::Graphics& g, juce::Rectangle<float> plot, bool isInput);
    /** The lane content that scrolls with the history (under-floor shading, envelopes, phrase line) of
        the columns [from, to) of a lane; the clip is the caller's. */
    void paintTraces (juce::Graphics& g, juce::Rectangle<float> plot, bool isInput, int from, int to);
    /** Brings `lanes` up to the columns: shifts it by the columns the history moved and draws again only
        the columns whose content changed, with their neighbours and the columns on the time lines. */
    void updateLanes();
    void redrawLaneColumns (juce::Rectangle<float> plot, bool isInput, int from, int to);
    /** Columns either side of a column that its phrase line strokes may reach. */
    int phraseReachColumns() const noexcept;
    /** A lane's bare ground (the view's fill and the plot's shade, no lines) over `area`. */
    void paintPlotGround (juce::Graphics& g, juce::Rectangle<float> area) const;

    // Captions, header and overlays.
    void paintCaption (juce::Graphics& g, bool isInput);
    void paintStatus (juce::Graphics& g);
    void paintHelpLines (juce::Graphics& g);
    void paintLearnSweep (juce::Graphics& g);
    void paintLearnMessage (juce::Graphics& g);

    static constexpr float glossShareOfHeight = 0.45f; // the sheen covers the top of the view

    bool hasDataToShow() const noexcept { return data != nullptr && mode != 0; }
    int columnCount() const noexcept;

    std::shared_ptr<const ScopeData> data;
    ScopeColumns columns;
    ScopeLoudnessStats stats;

    juce::Rectangle<float> headerArea, inputCaptionArea, inputPlotArea, outputCaptionArea, outputPlotArea, timeAxisArea;

    juce::Image background;       // fill, grid and axes
    juce::Image gloss;            // the sheen over the top
    float backgroundScale = 0.0f; // physical pixels per unit of the two images
    float pixelScale = 1.0f;      // physical pixels per unit the columns were built for
    int backgroundRenders = 0;

    /** What one column of a lane puts into `lanes`: two columns alike draw the same pixels. */
    struct TraceColumn
    {
        float peakDb = 0.0f, levelDb = 0.0f, phraseDb = 0.0f;
        std::uint8_t present = 0, belowFloor = 0, envelope = 0;

        bool operator== (const TraceColumn&) const noexcept = default;
    };
    std::vector<TraceColumn> traceColumns (bool isInput) const;

    // `background` with the lanes' traces drawn over it, kept between frames and scrolled with the
    // history. It stands for what the background and paintTraces would draw.
    juce::Image lanes;
    std::vector<TraceColumn> lanesInput, lanesOutput; // the columns `lanes` shows
    std::int64_t lanesFirstColumn = 0;
    int lanesBackground = -1; // backgroundRenders when `lanes` was made
    bool lanesShowData = false;
    double lanesReference = 0.0;
    int lanesColumnsDrawn = 0; // columns drawn into `lanes` so far, for the tests

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeView)
};
} // namespace qln::ui
