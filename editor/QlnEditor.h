#pragma once

#include "editor/Faceplate.h"
#include "editor/HostKeyboardFocus.h"
#include "editor/SpectrumAnalyser.h"
#include "engine/EngineSettings.h"
#include "engine/ScopeData.h"
#include "ui/QlnLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

namespace qln
{
class QlnProcessor;

/** A lamp's slow, irregular shimmer: three sines of their own frequency, phase and depth around 1. */
struct FlickerOscillator
{
    float phase0 = 0.0f, phase1 = 0.0f, phase2 = 0.0f; // radians
    float freq0 = 0.0f, freq1 = 0.0f, freq2 = 0.0f;    // Hz
    float amp0 = 0.0f, amp1 = 0.0f, amp2 = 0.0f;

    /** 1 + sum of amp_i sin (phi_i + phase_i) at `t` seconds, phi_i = fmod (freq_i t 2 pi, 2 pi) taken in
        double (so a long-running clock keeps its precision) and added to the phase as a float. */
    float value (double t) const noexcept;
};

/** The editor's start-up scale: `savedScale` lowered in steps of 0.05, not below 0.75, until the
    faceplate (1160 x 960 per unit of scale) fits `displayArea` with 40 units to spare in width and 90 in
    height. Without a display, or with one of 300 units or less in either direction, the saved scale
    stands. */
float fitScaleToDisplay (float savedScale, std::optional<juce::Rectangle<int>> displayArea) noexcept;

/** Where the VU needle heads (scale units): for the GAIN source (1) the gain clamped to +-13 dB on a
    +-12 dB scale around the middle; for IN (0) and OUT (2) the loudness against `referenceLevel`, 0 VU
    at the reference (the VU scale's 0 lies 3 dB below its end), 0 for silence (below -90 LUFS or not a
    number), at most 1.3. */
double vuNeedleTarget (int meterMode, double gainDb, double loudness, double referenceLevel) noexcept;

/** The processor's editor: the faceplate scaled to the window (0.75 to 2.0 of its 1160 x 960 units), a
    16 ms frame timer that drives the meter, lamps, dimming and key states from the processor and feeds
    the zone spectrum and the scope, and the update card when the process's update client offers a newer
    version.

    The scope shows the live history while the processor reports a signal; when it stops, that picture
    stays, marked STOPPED, until a setting changes; then the preview thread re-renders the captured audio
    with the new settings and the result shows as PREVIEW.

    Everything it reads that the audio thread writes (meters, the signal flag, the latency, the analysis
    ring, the spectrum ring) is read without a lock through the processor's and the engine's atomics;
    a stale value costs a frame. Message thread only. */
class QlnEditor : public juce::AudioProcessorEditor, public juce::Timer, public juce::ChangeListener
{
public:
    /** Builds the faceplate, sizes the window from the saved scale (fitted to the main display), shows a
        first frame, starts the timer, listens to the update client and starts its quiet check when no
        editor of this process has. */
    explicit QlnEditor (QlnProcessor& processor);
    ~QlnEditor() override;

    void paint (juce::Graphics& g) override;

    /** Scales the faceplate to the largest size that fits the window whole (0.75 .. 2.0), centred;
        once the start size is applied, keeps the scale in the processor's editorScale for the next
        editor and the saved state. */
    void resized() override;

    /** Placed in a window: the buttons a wrapper put around the editor (the standalone program's) take
        no keyboard focus, so Return or Tab never reaches them; embedded in a host, the new window asks
        for no keys while nothing in the editor types. */
    void parentHierarchyChanged() override;

    /** A field or card of the editor took the keyboard focus or let it go: embedded in a host, the
        editor's window asks for keys exactly while something in it types. */
    void focusOfChildComponentChanged (FocusChangeType cause) override;

    /** The faceplate's scale for the current size: the smaller of width / 1160 and height / 960, kept
        within 0.75 .. 2.0. With the fixed aspect the two agree; a host that forces another shape gets
        the faceplate whole, letterboxed. */
    float faceplateScale() const noexcept;

    /** One frame every 16 ms while the editor is on screen. Off screen (not showing, or inside a window
        the host hid) it does no frame work and only looks every 250 ms whether the editor is back. */
    void timerCallback() override;

    /** Showing, and its window visible to the system (see isNativeWindowViewable). */
    bool isOnScreen() const;

    /** Opens the update card when the update client has a newer version to offer that was neither shown
        for this check nor skipped by the user. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** One frame `dt` seconds after the last at `now` (the processor's clock, s): needle, lamps, zone,
        dimming and the LEARN key; on a `full` frame also the lamp flicker, the spectrum and the scope.
        The timer calls it; tests call it with their own clock. */
    void updateFrame (double dt, double now, bool full);

    /** The scope's part of a full frame: settings, header, LEARN status, and the live history, the
        STOPPED picture or a preview. */
    void updateScope (double now);

    /** The window-size section (the faceplate's onWindowSizeMenu): a header and eight sizes from 75 to
        200 %, the current one ticked; choosing one resizes the window. */
    void addWindowSizeItems (juce::PopupMenu& menu);

    /** Resizes the window to `percent` of the design size (limited to 75 .. 200 %). */
    void applyWindowSize (int percent);

    Faceplate& getFaceplate() noexcept { return faceplate; }
    juce::TooltipWindow& getTooltipWindow() noexcept { return tooltipWindow; }
    const std::shared_ptr<ScopeData>& getCurrentScope() const noexcept { return currentScope; }
    const SpectrumAnalyser& getSpectrumAnalyser() const noexcept { return spectrumAnalyser; }
    int getFrameCount() const noexcept { return tickCount; } // frames the timer ran
    const HostKeyboardFocus& getHostKeyboardFocus() const noexcept { return hostKeyboardFocus; }

    /** The window sizes the menu offers, percent of the design size. */
    static constexpr int windowSizePercents[] = { 75, 85, 100, 115, 125, 150, 175, 200 };

private:
    void setDimmed (ui::Knob& knob, bool dim);

    QlnProcessor& qlnProcessor;
    ui::QlnLookAndFeel lookAndFeel;
    SpectrumAnalyser spectrumAnalyser;
    Faceplate faceplate;
    juce::TooltipWindow tooltipWindow { this, 700 }; // a child of the editor; tips after 700 ms
    double lastTickTime = 0.0;
    int tickCount = 0;
    float activityGlow = 0.0f, deEssGlow = 0.0f, characterGlow = 0.0f, zoneLampGlow = 0.0f;
    float zoneHoldBack = 0.0f; // dB
    double spectrumElapsed = 0.0;
    std::shared_ptr<ScopeData> currentScope;
    EngineSettings lastRequestedSettings;
    bool renderRequested = false; // a preview was requested since the last live frame
    int lastGeneration = -1;
    bool sizeApplied = false;
    std::vector<FlickerOscillator> flicker;
    // Embedded in a host, a click leaves the host's keys with the host; the standalone's window is its own.
    HostKeyboardFocus hostKeyboardFocus;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QlnEditor)
};
} // namespace qln
