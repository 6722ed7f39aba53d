#pragma once

#include "editor/AboutOverlay.h"
#include "editor/PilotLamp.h"
#include "editor/PresetBar.h"
#include "editor/ScopeView.h"
#include "editor/UpdateOverlay.h"
#include "editor/VuMeter.h"
#include "editor/ZoneView.h"
#include "ui/BatToggle.h"
#include "ui/Knob.h"
#include "ui/LampButton.h"
#include "ui/PanelDetails.h"
#include "ui/Readout.h"
#include "ui/RotarySwitch.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace qln
{
class QlnProcessor;

/** The faceplate's design size, units; the editor scales it to the window. */
inline constexpr int faceplateWidth = 1160, faceplateHeight = 960;

/** Fixed rectangles of the panel, design units. Components placed from them are rounded with
    juce::roundToInt (half to even), as the layout's numbers expect. */
namespace faceplateAreas
{
inline const juce::Rectangle<float> learnLampArea { 458.0f, 309.0f, 84.0f, 26.0f };
inline const juce::Rectangle<float> deltaLampArea { 1018.0f, 407.0f, 62.0f, 26.0f };
inline const juce::Rectangle<float> amountReadoutArea { 1021.0f, 546.0f, 62.0f, 18.0f };
inline const juce::Rectangle<float> vuMeterArea { 66.0f, 96.0f, 340.0f, 190.0f };
inline const juce::Rectangle<float> zoneViewArea { 150.0f, 512.0f, 690.0f, 82.0f };
inline const juce::Rectangle<float> scopeViewArea { 82.0f, 614.0f, 996.0f, 324.0f };
inline const juce::Rectangle<float> scopeWellArea { 74.0f, 606.0f, 1012.0f, 340.0f };
} // namespace faceplateAreas

/** One dial of the faceplate: its knob and readout, and what the panel prints around it. */
struct Dial
{
    ui::Knob* knob = nullptr;
    ui::Readout* readout = nullptr;
    juce::Point<float> centre; // knob centre
    float radius = 0.0f;       // nominal knob radius: 44 large, 18 small
    juce::String caption;      // printed on the panel
    std::vector<ui::ScaleMark> marks;
    bool large = false;
    float captionY = 0.0f; // vertical centre of a small dial's caption
};

/** A framed section of the panel with its caption sitting in a gap of the top edge. */
struct PanelSection
{
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
    const char* caption = "";
    float plateLeft = 0.0f, plateRight = 0.0f; // the gap in the top edge
};

/** The six sections, left to right and top to bottom: LEVEL, COLOUR, PRE-COMP, LATENCY, MONITOR and the
    NO-LIFT ZONE, whose gap is 16 units wider on the right for the zone lamp. Message thread (measures
    text). */
std::vector<PanelSection> panelSections();

/** Width of a section caption in Jost Bold 11.2 with extra kerning 0.3, plus 16 (the plate's margin). */
float captionWidth (const juce::String& text);

/** One decimal, the typographic minus (U+2212) for negative values and no sign for positive ones; values
    within 0.05 of zero show as 0.0 (never a minus zero). */
juce::String formatOneDecimal (float x);

/** Whole hertz below 999.5 ("200 Hz"), else kilohertz with two decimals ("1.50 kHz"). */
juce::String formatFrequency (float x);

/** The editor's hardware-style front panel: one component of 1160 x 960 design units that owns every
    control (each bound to its parameter through the framework's attachments), the displays, the preset
    bar and the overlays, places each at its fixed position and gives it its tooltip. The static artwork
    behind the controls (paintPanel) is drawn once per physical pixel scale into an image; a paint only
    blits it.

    The editor drives the lamps, the meter, the key states and the displays from its frame timer; the
    faceplate itself reacts only to clicks: the LEARN key, the three character keys, the meter switch,
    the right-click menu and a click on the logo. Message thread only. */
class Faceplate : public juce::Component
{
public:
    /** Builds and binds everything; `processor` must outlive the faceplate. */
    explicit Faceplate (QlnProcessor& processor);
    ~Faceplate() override;

    /** Right button: the context menu (window sizes, About). Left button on the logo: the About card. */
    void mouseUp (const juce::MouseEvent& event) override;

    /** Blits the panel image, rendering it first when there is none yet or the physical pixel scale moved
        by more than 0.01. */
    void paint (juce::Graphics& g) override;

    /** Blits the part of the panel image that lies under `child` (a child of this panel) into the child's
        graphics: a display that paints its own panel ground is opaque, and its repaints leave the panel
        and everything behind it alone. */
    void paintPanelBehind (juce::Graphics& g, const juce::Component& child);

    /** The overlays cover the whole panel. */
    void resized() override;

    /** The static artwork in design units (cheeks, panel, logo row, dial scales, legends, section frames,
        scope well, screws); records `logoArea`. Called by paint into the cached image; its texts reach a
        TextProbe context only when drawn on it directly. */
    void paintPanel (juce::Graphics& g);

    /** The right-click menu: the window-size section (when onWindowSizeMenu is set), a separator and
        "About norvo Quillon". The items carry their actions. */
    juce::PopupMenu buildContextMenu();

    /** Filled by the editor: adds the window-size section to a menu (the right-click menu and the preset
        bar's window-size key). */
    std::function<void (juce::PopupMenu&)> onWindowSizeMenu;

    QlnProcessor& processor;

    ui::Knob targetKnob, rangeKnob, speedKnob, floorKnob, tightKnob;
    ui::Knob inputKnob, outputKnob, mixKnob, deEssKnob, characterKnob, thresholdKnob, targetGrKnob, lookaheadKnob;
    std::vector<std::unique_ptr<ui::Readout>> readouts; // made by addDial
    ui::BatToggle modeToggle, latencyToggle, bypassToggle;
    ui::LampButton deltaKey;
    ui::LampButton learnKey, tubeKey, tapeKey, ironKey;
    ui::RotarySwitch meterSwitch;
    ui::VuMeter vuMeter;
    PilotLamp activityLamp, deEssLamp, characterLamp;
    ui::ScopeView scopeView;
    ui::BatToggle zoneToggle;
    ui::ZoneView zoneView;
    ui::Readout zoneLowReadout, zoneHighReadout;
    ui::Knob zoneAmountKnob;
    PilotLamp zoneLamp;
    ui::PresetBar presetBar;
    ui::AboutOverlay aboutOverlay;
    ui::UpdateOverlay updateOverlay;
    std::vector<Dial> dials; // one per addDial, in call order
    std::unique_ptr<juce::ParameterAttachment> characterTypeAttachment;
    juce::Rectangle<float> logoArea; // set by paintPanel; empty before the first paint
    const juce::Image& panelImage (float scale);
    juce::Image panelCache;
    float panelCacheScale = 0.0f;

private:
    void addDial (ui::Knob& knob, juce::Point<float> centre, float radius, const juce::String& caption,
        std::vector<ui::ScaleMark> marks, bool large, std::function<juce::String (float)> valueToText,
        const juce::String& tooltip, float captionY, juce::Rectangle<float> readoutArea);

    /** The LEARN key: finish early while listening, nothing while gliding, start when idle. */
    void learnPressed();

    void showAbout();

    juce::Component::SafePointer<juce::Component> contextMenuWindow; // the right-click menu while it is open

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Faceplate)
};
} // namespace qln
