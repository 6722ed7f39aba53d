#include "editor/Faceplate.h"

#include "editor/ScopePainting.h"
#include "processor/ParameterLayout.h"
#include "processor/ParameterText.h"
#include "processor/QlnProcessor.h"
#include "ui/KeyboardFocus.h"
#include "ui/Palette.h"
#include "ui/TextConstants.h"

#include <cmath>

namespace qln
{
namespace ids = parameterIds;
using namespace faceplateAreas;

namespace
{
constexpr float largeRadius = 44.0f, smallRadius = 18.0f;
constexpr float knobShareOfSide = 0.66f; // a knob's radius is a third of its side, minus the skirt
constexpr float largeCaptionY = 104.0f, smallCaptionY = 378.0f; // default caption centres
constexpr float lampKeyInset = 18.0f;                           // a lamp key draws its lamp this far inside its bounds
constexpr float smallLensRadius = 2.6f;
constexpr float zoneCaptionCentreX = 579.0f;
constexpr float panelScaleTolerance = 0.01f;

// The METER switch's detents: IN, GAIN, OUT at -50, 0 and +50 degrees.
const std::vector<float> meterDetents { -0.8727f, 0.0f, 0.8727f };

juce::RangedAudioParameter& parameterOf (QlnProcessor& processor, const char* identifier)
{
    auto* parameter = processor.parameters.getParameter (identifier);
    jassert (parameter != nullptr); // every identifier is in the layout
    return *parameter;
}

juce::Rectangle<int> rounded (juce::Rectangle<float> area)
{
    return { juce::roundToInt (area.getX()), juce::roundToInt (area.getY()), juce::roundToInt (area.getWidth()),
        juce::roundToInt (area.getHeight()) };
}

juce::String minusMark (const char* digits) { return ui::minusSign + digits; }

juce::String percent (float v) { return juce::String (juce::roundToInt (v)) + " %"; }

// INPUT and OUTPUT: a sign for every non-zero trim, so the direction reads at a glance.
juce::String signedDb (float v) { return ui::signedDb (v, {}) + " dB"; }
} // namespace

//==============================================================================
juce::String formatOneDecimal (float x)
{
    if (std::abs (x) < 0.05f)
        x = 0.0f;

    const auto digits = juce::String (std::abs (x), 1);
    return x < 0.0f ? ui::minusSign + digits : digits;
}

juce::String formatFrequency (float x)
{
    if (x < 999.5f)
        return juce::String (juce::roundToInt (x)) + " Hz";

    return juce::String (x / 1000.0f, 2) + " kHz";
}

//==============================================================================
Faceplate::Faceplate (QlnProcessor& processorToUse)
    : processor (processorToUse)
    , targetKnob (processor.parameters, ids::target, 0)
    , rangeKnob (processor.parameters, ids::range, 0)
    , speedKnob (processor.parameters, ids::speed, 0)
    , floorKnob (processor.parameters, ids::floor, 0)
    , tightKnob (processor.parameters, ids::tight, 0)
    , inputKnob (processor.parameters, ids::input, 1)
    , outputKnob (processor.parameters, ids::output, 1)
    , mixKnob (processor.parameters, ids::mix, 1)
    , deEssKnob (processor.parameters, ids::deEss, 1)
    , characterKnob (processor.parameters, ids::character, 1)
    , thresholdKnob (processor.parameters, ids::compThreshold, 1)
    , targetGrKnob (processor.parameters, ids::compTargetGR, 1)
    , lookaheadKnob (processor.parameters, ids::lookahead, 1)
    , modeToggle (parameterOf (processor, ids::mode))
    , latencyToggle (parameterOf (processor, ids::latency))
    , bypassToggle (parameterOf (processor, ids::bypass))
    , deltaKey ("DELTA", ui::palette::accent, parameterOf (processor, ids::delta))
    , learnKey ("LEARN", ui::palette::accent)
    , tubeKey ("TUBE", ui::palette::accent)
    , tapeKey ("TAPE", ui::palette::accent)
    , ironKey ("IRON", ui::palette::accent)
    , meterSwitch (meterDetents)
    , zoneToggle (parameterOf (processor, ids::zone))
    , zoneView (parameterOf (processor, ids::zoneLow), parameterOf (processor, ids::zoneHigh))
    , zoneLowReadout (parameterOf (processor, ids::zoneLow), formatFrequency)
    , zoneHighReadout (parameterOf (processor, ids::zoneHigh), formatFrequency)
    , zoneAmountKnob (processor.parameters, ids::zoneAmount, 1)
    , presetBar (processor.presetManager)
    , updateOverlay (*processor.updateManager)
{
    setOpaque (true);

    // The two displays repainted every frame paint the panel under their rounded faces themselves.
    for (auto* display : std::initializer_list<juce::Component*> { &vuMeter, &zoneView })
        display->setOpaque (true);
    vuMeter.paintBackdrop = [this] (juce::Graphics& g) { paintPanelBehind (g, vuMeter); };
    zoneView.paintBackdrop = [this] (juce::Graphics& g) { paintPanelBehind (g, zoneView); };

    // The fourteen dials: large ones on the top row, small ones in the sections below.
    const auto oneDecimalWith = [] (const char* unit)
    { return [unit] (float v) { return formatOneDecimal (v) + unit; }; };
    const auto noArea = juce::Rectangle<float>();
    const auto oneThird = 1.0f / 3.0f, twoThirds = 2.0f / 3.0f;
    const auto speedOneSecond = (float) speedForRiderTimeConstant (1.0); // where the rider's time is 1 s

    addDial (targetKnob, { 488, 190 }, largeRadius, "TARGET",
        { { 0.0f, minusMark ("40") }, { 10.0f / 34.0f, minusMark ("30") }, { 20.0f / 34.0f, minusMark ("20") },
            { 30.0f / 34.0f, minusMark ("10") }, { 1.0f, minusMark ("6") } },
        true, oneDecimalWith (" LUFS"),
        "TARGET: the loudness QLN rides every phrase to (LUFS, as QLN measures it: K-weighted vocal band).", 0, noArea);
    addDial (rangeKnob, { 624, 190 }, largeRadius, "RANGE",
        { { 0.0f, "0" }, { oneThird, "6" }, { 0.5f, "9" }, { twoThirds, "12" }, { 1.0f, "18" } }, true, plusMinusDbText,
        "RANGE: how far QLN may move the level, up and down (dB). 0 = off.", 0, noArea);
    addDial (speedKnob, { 760, 190 }, largeRadius, "SPEED",
        { { 0.0f, "SLOW" }, { speedOneSecond, "1 s" }, { 1.0f, "FAST" } }, true, riderTimeText,
        "SPEED: how quickly the phrase rider follows the vocal (2 s .. 300 ms). Slow rides the lines, fast also "
        "the words.",
        0, noArea);
    addDial (floorKnob, { 896, 190 }, largeRadius, "FLOOR",
        { { 0.0f, minusMark ("70") }, { 0.25f, minusMark ("60") }, { 0.5f, minusMark ("50") },
            { 0.75f, minusMark ("40") }, { 1.0f, minusMark ("30") } },
        true, oneDecimalWith (" dBFS"),
        "FLOOR: below this level (pauses, breaths, room, bleed) QLN lifts nothing and takes it down, up to 10 dB "
        "the further below.",
        0, noArea);
    addDial (tightKnob, { 1032, 190 }, largeRadius, juce::String::fromUTF8 ("NATURAL \xe2\x80\x93 TIGHT"),
        { { 0.0f, "NATURAL" }, { 0.5f, "50" }, { 1.0f, "TIGHT" } }, true, percent,
        "NATURAL - TIGHT: Natural keeps the life of the syllables, Tight also evens out the words inside a "
        "phrase.",
        0, noArea);
    addDial (inputKnob, { 112, 420 }, smallRadius, "INPUT", { { 0.0f, minusMark ("24") }, { 1.0f, "+24" } }, false,
        signedDb, "INPUT: trim before QLN. Moves the vocal against Floor and Target (see the INPUT display).", 0,
        noArea);
    addDial (outputKnob, { 182, 420 }, smallRadius, "OUTPUT", { { 0.0f, minusMark ("24") }, { 1.0f, "+24" } }, false,
        signedDb, "OUTPUT: trim after QLN.", 0, noArea);
    addDial (mixKnob, { 252, 420 }, smallRadius, "MIX", { { 0.0f, "DRY" }, { 1.0f, "WET" } }, false, percent,
        "MIX: the processed vocal against the dry one (parallel).", 0, noArea);
    addDial (deEssKnob, { 356, 420 }, smallRadius, "DE-ESS", { { 0.0f, "0" }, { 1.0f, "100" } }, false, percent,
        "DE-ESS: takes the sibilants down (up to 10 dB above 5 kHz at 100 %), and an 's' is never pushed up or "
        "counted as level. The lamp lights while it works.",
        0, noArea);
    addDial (characterKnob, { 426, 420 }, smallRadius, "CHARACTER", { { 0.0f, "0" }, { 1.0f, "100" } }, false, percent,
        "CHARACTER: analog colour after the leveling, level-compensated (choose TUBE, TAPE or IRON). The lamp "
        "shows how hard it drives.",
        0, noArea);
    addDial (thresholdKnob, { 654, 420 }, smallRadius, "THRESHOLD", { { 0.0f, minusMark ("40") }, { 1.0f, "0" } },
        false, oneDecimalWith (" dB"), "PRE-COMP THRESHOLD: the threshold of the compressor that follows QLN (dBFS).",
        0, noArea);
    addDial (targetGrKnob, { 724, 420 }, smallRadius, "TARGET GR", { { 0.0f, "1" }, { 1.0f, "10" } }, false,
        oneDecimalWith (" dB"),
        "PRE-COMP TARGET GR: how much gain reduction that compressor should do; QLN feeds it the level for that.", 0,
        noArea);
    addDial (lookaheadKnob, { 884, 420 }, smallRadius, "LOOKAHEAD", { { 0.0f, "5" }, { 1.0f, "30" } }, false,
        lookaheadText, "LOOKAHEAD (Studio): how far ahead QLN listens. Adds latency; the host compensates it.", 0,
        noArea);
    addDial (zoneAmountKnob, { 980, 555 }, smallRadius, "AMOUNT", { { 0.0f, "0" }, { 1.0f, "100" } }, false, percent,
        "ZONE AMOUNT: how much of each boost the zone keeps back from its band (100 %: the band is never "
        "lifted). Cuts are not touched.",
        521.0f, amountReadoutArea);

    // Lever toggles.
    addAndMakeVisible (modeToggle);
    modeToggle.setBounds (567, 385, 48, 70);
    modeToggle.setTooltip ("PRE-COMP OFF: ride to Target. ON: ride so the compressor after QLN works evenly "
                           "(Threshold / Target GR).");
    addAndMakeVisible (latencyToggle);
    latencyToggle.setBounds (797, 385, 48, 70);
    latencyToggle.setTooltip (
        "STUDIO: lookahead and 2x oversampled Character. LOW: zero latency for tracking and live.");
    addAndMakeVisible (bypassToggle);
    bypassToggle.setBounds (957, 385, 48, 70);
    bypassToggle.setTooltip ("BYPASS: the untouched vocal (the latency stays, so nothing jumps in time).");

    // Lamp keys.
    addAndMakeVisible (deltaKey);
    deltaKey.setBounds (rounded (deltaLampArea.expanded (lampKeyInset)));
    deltaKey.setTooltip ("DELTA: hear only what QLN changes (wet - dry).");

    addAndMakeVisible (learnKey);
    learnKey.setBounds (rounded (learnLampArea.expanded (lampKeyInset)));
    learnKey.setTooltip ("LEARN: play 10-30 s of the vocal; QLN listens and sets Target, Floor and Range for it. "
                         "Press again to finish early.");
    learnKey.onClick = [this] { learnPressed(); };

    const std::array<ui::LampButton*, 3> characterKeys { &tubeKey, &tapeKey, &ironKey };
    const std::array<float, 3> characterLampY { 400.0f, 427.0f, 454.0f };
    const std::array<const char*, 3> characterTooltips { "TUBE: warm, even harmonics.",
        "TAPE: soft peak rounding and a slight top roll-off.", "IRON: transformer weight, odd harmonics and mids." };

    for (std::size_t i = 0; i < characterKeys.size(); ++i)
    {
        auto& key = *characterKeys[i];
        addAndMakeVisible (key);
        key.setBounds (453, juce::roundToInt (characterLampY[i] - 26.5f), 92, 53);
        key.setTooltip (characterTooltips[i]);
        // A click on the lit key still sends its value as one gesture: the host sees the press, nothing
        // changes. (The framework's attachment would skip an unchanged value, so this goes to the
        // parameter directly, the way the attachment does it.)
        key.onClick = [this, index = (float) i]
        {
            auto& parameter = parameterOf (processor, ids::characterType);
            parameter.beginChangeGesture();
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (index));
            parameter.endChangeGesture();
        };
    }

    characterTypeAttachment = std::make_unique<juce::ParameterAttachment> (parameterOf (processor, ids::characterType),
        [this, characterKeys] (float value)
        {
            const auto index = juce::roundToInt (value);

            for (int i = 0; i < (int) characterKeys.size(); ++i)
            {
                auto& key = *characterKeys[(std::size_t) i];
                if (key.on != (index == i))
                {
                    key.on = (index == i);
                    key.repaint();
                }
            }
        });
    characterTypeAttachment->sendInitialUpdate();

    // METER switch and the VU meter it chooses the source for.
    addAndMakeVisible (meterSwitch);
    meterSwitch.setBounds (127, 299, 46, 46);
    meterSwitch.setIndex (processor.meterMode.load(), false);
    meterSwitch.setTooltip ("METER: input loudness, the gain QLN applies, or output loudness (0 VU = Target).");
    meterSwitch.onChange = [this] (int index)
    {
        processor.meterMode.exchange (juce::jlimit (0, 2, index));
        vuMeter.setMode (index);
    };

    addAndMakeVisible (vuMeter);
    vuMeter.setBounds (rounded (vuMeterArea));
    vuMeter.setMode (processor.meterMode.load());

    // Lamps.
    addAndMakeVisible (activityLamp);
    activityLamp.setBounds (352, 290, 64, 64);
    activityLamp.setTooltip ("ACTIVITY: glows brighter the harder QLN works.");

    for (auto* lamp : { &deEssLamp, &characterLamp })
    {
        addAndMakeVisible (*lamp);
        lamp->lensRadius = smallLensRadius;
        lamp->setInterceptsMouseClicks (false, false);
    }
    deEssLamp.setBounds (369, 365, 26, 26);
    characterLamp.setBounds (449, 365, 26, 26);

    addAndMakeVisible (scopeView);
    scopeView.setBounds (rounded (scopeViewArea));

    // The no-lift zone row.
    addAndMakeVisible (zoneToggle);
    zoneToggle.setBounds (84, 523, 40, 56);
    zoneToggle.setTooltip ("NO-LIFT ZONE OFF / ON: when QLN lifts a phrase, the zone's band (a boxy room: 200-400 "
                           "Hz) is lifted less, so the boost goes to the presence and the air. Off: exactly as 1.0.0.");

    addAndMakeVisible (zoneView);
    zoneView.setBounds (rounded (zoneViewArea));
    zoneView.setTooltip ("NO-LIFT ZONE: drag a handle to move that edge, drag between them to move the zone, double "
                         "click for 200-400 Hz. Blue: the input's spectrum (light line: its long-term average). Red: "
                         "the band QLN does not lift, and the line from the top: how much it keeps back right now.");

    addAndMakeVisible (zoneLowReadout);
    zoneLowReadout.setBounds (854, 529, 62, 18);
    zoneLowReadout.setTooltip ("ZONE LOW: the zone's lower edge (100 Hz - 1 kHz). Double click to type.");
    addAndMakeVisible (zoneHighReadout);
    zoneHighReadout.setBounds (854, 569, 62, 18);
    zoneHighReadout.setTooltip ("ZONE HIGH: the zone's upper edge (150 Hz - 1.5 kHz; 1/3 to 2 octaves above the "
                                "lower one). Double click to type.");

    // The zone lamp sits 2 units right of the NO-LIFT ZONE caption, in the widened gap of its frame.
    addAndMakeVisible (zoneLamp);
    zoneLamp.lensRadius = smallLensRadius;
    zoneLamp.setInterceptsMouseClicks (false, false);
    zoneLamp.setBounds (
        juce::roundToInt (zoneCaptionCentreX + captionWidth ("NO-LIFT ZONE") / 2.0f + 2.0f - 13.0f), 493, 26, 26);

    addAndMakeVisible (presetBar);
    presetBar.setBounds (598, 20, 502, 42);
    presetBar.onWindowSizeMenu = [this] (juce::PopupMenu& menu)
    {
        if (onWindowSizeMenu)
            onWindowSizeMenu (menu);
    };

    // A plug-in's keys belong to the host: nothing on the panel holds the keyboard focus, and a click on
    // the panel, a display or a control moves it nowhere. The cards take it while they are shown, so that
    // Escape reaches them; the typed fields take it while they are open.
    ui::neverTakeKeyboardFocus (*this);
    for (auto* child : getChildren())
        ui::neverTakeKeyboardFocus (*child);

    addChildComponent (aboutOverlay);
    addChildComponent (updateOverlay);

    setSize (faceplateWidth, faceplateHeight);
}

Faceplate::~Faceplate()
{
    // A menu left open when the host closes the editor goes with it.
    if (contextMenuWindow != nullptr)
        juce::PopupMenu::dismissAllActiveMenus();
}

void Faceplate::addDial (ui::Knob& knob, juce::Point<float> centre, float radius, const juce::String& caption,
    std::vector<ui::ScaleMark> marks, bool large, std::function<juce::String (float)> valueToText,
    const juce::String& tooltip, float captionY, juce::Rectangle<float> readoutArea)
{
    addAndMakeVisible (knob);
    const auto side = 2.0f * radius / knobShareOfSide;
    knob.setBounds (juce::roundToInt (centre.x - side / 2.0f), juce::roundToInt (centre.y - side / 2.0f),
        juce::roundToInt (side), juce::roundToInt (side));
    knob.setTooltip (tooltip);

    jassert (knob.getParameter() != nullptr); // every knob here is bound
    readouts.push_back (std::make_unique<ui::Readout> (*knob.getParameter(), std::move (valueToText)));
    auto* readout = readouts.back().get();

    if (readoutArea.getWidth() <= 0.0f || readoutArea.getHeight() <= 0.0f)
        readoutArea = large ? juce::Rectangle<float> (centre.x - 48.0f, 257.5f, 96.0f, 21.0f)
                            : juce::Rectangle<float> (centre.x - 31.0f, 457.0f, 62.0f, 18.0f);

    readout->setBounds (rounded (readoutArea));
    addAndMakeVisible (*readout);

    if (captionY <= 0.0f)
        captionY = large ? largeCaptionY : smallCaptionY;

    dials.push_back ({ &knob, readout, centre, radius, caption, std::move (marks), large, captionY });
}

//==============================================================================
void Faceplate::learnPressed()
{
    switch (processor.learn.getLearnState())
    {
        case LearnSession::learnListening: processor.learn.finishLearn (QlnProcessor::clockSeconds()); break;
        case LearnSession::learnGliding: break;
        default: processor.learn.startLearn(); break;
    }
}

void Faceplate::showAbout()
{
    aboutOverlay.setVisible (true);
    aboutOverlay.toFront (true);
    aboutOverlay.grabKeyboardFocus();
}

juce::PopupMenu Faceplate::buildContextMenu()
{
    juce::PopupMenu menu;
    // A menu is a window of its own: without this it would take the default look, not the editor's.
    menu.setLookAndFeel (&getLookAndFeel());

    if (onWindowSizeMenu)
        onWindowSizeMenu (menu);

    menu.addSeparator();
    menu.addItem ("About norvo Quillon",
        [safeThis = juce::Component::SafePointer<Faceplate> (this)]
        {
            if (safeThis != nullptr)
            {
                safeThis->aboutOverlay.setVisible (true);
                safeThis->aboutOverlay.grabKeyboardFocus();
            }
        });
    return menu;
}

void Faceplate::mouseUp (const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown() || event.mods.isPopupMenu())
    {
        // The faceplate is the menu's target, watched for deletion, and still the menu opens at the mouse.
        // The framework neither closes a menu whose target goes nor acts on it then; the destructor closes it.
        buildContextMenu().showMenuAsync (
            juce::PopupMenu::Options().withTargetComponent (this).withMousePosition().withDeletionCheck (*this));
        contextMenuWindow = juce::Component::getCurrentlyModalComponent();
        return;
    }

    const auto p = event.position;
    if (p.x >= logoArea.getX() && p.y >= logoArea.getY() && p.x < logoArea.getRight() && p.y < logoArea.getBottom())
        showAbout();
}

void Faceplate::resized()
{
    aboutOverlay.setBounds (getLocalBounds());
    updateOverlay.setBounds (getLocalBounds());
}

const juce::Image& Faceplate::panelImage (float scale)
{
    if (panelCache.isNull() || std::abs (scale - panelCacheScale) > panelScaleTolerance)
    {
        panelCache = juce::Image (juce::Image::ARGB, juce::roundToInt ((float) faceplateWidth * scale),
            juce::roundToInt ((float) faceplateHeight * scale), true, juce::NativeImageType());
        juce::Graphics panelGraphics (panelCache);
        panelGraphics.addTransform (juce::AffineTransform::scale (scale));
        paintPanel (panelGraphics);
        panelCacheScale = scale;
    }
    return panelCache;
}

void Faceplate::paint (juce::Graphics& g)
{
    g.drawImage (panelImage (g.getInternalContext().getPhysicalPixelScaleFactor()), getLocalBounds().toFloat(),
        juce::RectanglePlacement::stretchToFit);
}

void Faceplate::paintPanelBehind (juce::Graphics& g, const juce::Component& child)
{
    g.drawImage (panelImage (g.getInternalContext().getPhysicalPixelScaleFactor()),
        getLocalBounds().toFloat() - child.getPosition().toFloat(), juce::RectanglePlacement::stretchToFit);
}
} // namespace qln
