#include "editor/QlnEditor.h"

#include "editor/SpectrumFeed.h"
#include "engine/EngineMeters.h"
#include "platform/WindowVisibility.h"
#include "processor/QlnProcessor.h"
#include "ui/KeyboardFocus.h"
#include "ui/Palette.h"

#include <cmath>

namespace qln
{
namespace palette = ui::palette;

namespace
{
constexpr float minScale = 0.75f, maxScale = 2.0f;
constexpr float scaleStep = 0.05f;
constexpr int displaySpareWidth = 40, displaySpareHeight = 90; // room for the window's frame and a task bar
constexpr int smallestDisplay = 300;                           // a display this small is a measuring fault
constexpr double aspectRatio = 1160.0 / 960.0;
constexpr int frameIntervalMs = 16;
constexpr int offScreenIntervalMs = 250; // off screen the timer only looks whether the editor is back
constexpr int visibilityCheckFrames = 4;
constexpr double maxFrameSeconds = 0.25; // a frame after a long pause moves things as if 0.25 s had passed

constexpr int flickerCount = 7;
constexpr std::int64_t flickerSeed = 24301;
// Which oscillator drives what: the five lamp keys, then the ACTIVITY lamp, then the VU meter's lamp.
constexpr int activityFlicker = 5, vuLampFlicker = 6;

// Smoothing of the lamps and the zone hold-back: fast up, slow down, as a filament glows.
constexpr double lampAttackSeconds = 0.015, lampReleaseSeconds = 0.18;
constexpr double activitySeconds = 0.12;
constexpr float maxLampGlow = 1.1f;

// Repaint thresholds: below these a change is invisible.
constexpr double needleThreshold = 1e-5;
constexpr float lampThreshold = 0.004f, keyFlickerThreshold = 0.0015f, vuLampThreshold = 0.002f;
constexpr float zoneThreshold = 0.02f;
constexpr double learnElapsedThreshold = 0.05;
constexpr float learnAlphaThreshold = 0.01f;
constexpr float headerGainThreshold = 0.05f;
constexpr double headerLatencyThreshold = 0.01;

constexpr double learnBlinkPeriod = 0.8, learnBlinkOn = 0.5; // the listening key blinks: 0.5 s on, 0.3 s off
constexpr double learnReportSeconds = 9.0;                   // the LEARN report fades out between 8 and 9 s
constexpr double scopeSeconds = 8.0;
constexpr int scopeExtraFrames = 64; // beyond the visible ones: the scope's output side lags by the latency

float follow (float current, float target, double dt, double attackSeconds, double releaseSeconds)
{
    if (dt <= 0.0)
        return target;

    const auto tau = target > current ? attackSeconds : releaseSeconds;
    return current + (float) (1.0 - std::exp (-dt / tau)) * (target - current);
}

/** Stores `glow` in the lamp and repaints it when it moved by more than the lamp threshold. */
void setLampGlow (PilotLamp& lamp, float glow)
{
    if (std::abs (glow - lamp.glow) > lampThreshold)
    {
        lamp.glow = glow;
        lamp.repaint();
    }
}

void setUpColours (juce::LookAndFeel& lf)
{
    const std::pair<int, juce::Colour> colours[] = {
        { juce::ResizableWindow::backgroundColourId, palette::background },
        { juce::PopupMenu::backgroundColourId, juce::Colour (0xff17181b) },
        { juce::PopupMenu::textColourId, palette::legend },
        { juce::PopupMenu::headerTextColourId, palette::legendDim },
        { juce::PopupMenu::highlightedBackgroundColourId, palette::accent.withAlpha ((juce::uint8) 0xe6) },
        { juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff15110a) },
        { juce::TextEditor::backgroundColourId, juce::Colour (0xff0b0c0d) },
        { juce::TextEditor::textColourId, palette::readout },
        { juce::TextEditor::highlightColourId, palette::accent.withAlpha ((juce::uint8) 0x59) },
        { juce::TextEditor::highlightedTextColourId, palette::legend },
        { juce::TextEditor::outlineColourId, palette::accent.withAlpha ((juce::uint8) 0x80) },
        { juce::TextEditor::focusedOutlineColourId, palette::accent },
        { juce::CaretComponent::caretColourId, palette::accent },
        { juce::AlertWindow::backgroundColourId, juce::Colour (0xff1b1c1f) },
        { juce::AlertWindow::textColourId, palette::legend },
        { juce::AlertWindow::outlineColourId, palette::outline },
        { juce::TextButton::buttonColourId, juce::Colour (0xff2a2c30) },
        { juce::TextButton::buttonOnColourId, palette::accent },
        { juce::TextButton::textColourOffId, palette::legend },
        { juce::TextButton::textColourOnId, juce::Colour (0xff15110a) },
        { juce::TooltipWindow::backgroundColourId, juce::Colour (0xfff3eee2) },
        { juce::TooltipWindow::textColourId, juce::Colour (0xff1d1a15) },
        { juce::TooltipWindow::outlineColourId, juce::Colour (0xff8d8a83) },
    };

    for (const auto& [id, colour] : colours)
        lf.setColour (id, colour);
}

std::vector<FlickerOscillator> makeFlicker()
{
    juce::Random random (flickerSeed);
    const auto around = [&random] (float nominal) { return nominal * (0.8f + 0.4f * random.nextFloat()); };
    const auto anyPhase = [&random] { return juce::MathConstants<float>::twoPi * random.nextFloat(); };

    std::vector<FlickerOscillator> oscillators;

    for (int i = 0; i < flickerCount; ++i)
    {
        FlickerOscillator o;
        // The draws in this order: frequency, phase and depth of each partial in turn.
        o.freq0 = around (0.55f);
        o.phase0 = anyPhase();
        o.amp0 = around (0.012f);
        o.freq1 = around (1.7f);
        o.phase1 = anyPhase();
        o.amp1 = around (0.008f);
        o.freq2 = around (4.3f);
        o.phase2 = anyPhase();
        o.amp2 = around (0.005f);
        oscillators.push_back (o);
    }

    return oscillators;
}

std::optional<juce::Rectangle<int>> mainDisplayArea()
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;

    return std::nullopt;
}
} // namespace

//==============================================================================
float FlickerOscillator::value (double t) const noexcept
{
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;
    const auto partial = [t] (float freq, float phase, float amp)
    {
        const auto phi = (float) std::fmod ((double) freq * t * twoPi, twoPi);
        return amp * std::sin (phi + phase);
    };

    return 1.0f + partial (freq0, phase0, amp0) + partial (freq1, phase1, amp1) + partial (freq2, phase2, amp2);
}

float fitScaleToDisplay (float savedScale, std::optional<juce::Rectangle<int>> displayArea) noexcept
{
    auto g = savedScale;

    if (! displayArea.has_value())
        return g;

    const auto w = (float) displayArea->getWidth(), h = (float) displayArea->getHeight();

    if (h <= (float) smallestDisplay)
        return g;

    while (w > (float) smallestDisplay && g > minScale + 0.001f
           && ((float) faceplateHeight * g > h - (float) displaySpareHeight
               || (float) faceplateWidth * g > w - (float) displaySpareWidth))
        g = std::max (g - scaleStep, minScale);

    return g;
}

double vuNeedleTarget (int meterMode, double gainDb, double loudness, double referenceLevel) noexcept
{
    constexpr double gainLimitDb = 13.0, gainScaleDb = 24.0;
    constexpr double silenceLufs = -90.0, headroomDb = 3.0, pinnedPosition = 1.3;

    if (meterMode == ui::VuMeter::modeGain)
        return juce::jlimit (-gainLimitDb, gainLimitDb, gainDb) / gainScaleDb + 0.5;

    if (! std::isfinite (loudness) || loudness < silenceLufs)
        return 0.0;

    return std::min (std::pow (10.0, (loudness - referenceLevel - headroomDb) / 20.0), pinnedPosition);
}

//==============================================================================
QlnEditor::QlnEditor (QlnProcessor& processorToEdit)
    : AudioProcessorEditor (processorToEdit)
    , qlnProcessor (processorToEdit)
    , faceplate (processorToEdit)
    , lastTickTime (QlnProcessor::clockSeconds())
    , hostKeyboardFocus (*this, processorToEdit.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
{
    setUpColours (lookAndFeel);
    // The framework's tooltip window paints itself opaque; ours has rounded corners that must show the
    // faceplate behind them.
    tooltipWindow.setOpaque (false);

    setLookAndFeel (&lookAndFeel);
    ui::neverTakeKeyboardFocus (*this); // a click on the bands beside a letterboxed faceplate too
    addAndMakeVisible (faceplate);
    faceplate.zoneView.analyser = &spectrumAnalyser;
    faceplate.onWindowSizeMenu = [this] (juce::PopupMenu& menu) { addWindowSizeItems (menu); };

    auto g = qlnProcessor.editorScale.load();

    setResizable (true, true);
    setResizeLimits (juce::roundToInt (faceplateWidth * minScale), juce::roundToInt (faceplateHeight * minScale),
        juce::roundToInt (faceplateWidth * maxScale), juce::roundToInt (faceplateHeight * maxScale));
    if (auto* sizeLimits = getConstrainer())
        sizeLimits->setFixedAspectRatio (aspectRatio);

    g = fitScaleToDisplay (g, mainDisplayArea());

    setSize (juce::roundToInt ((float) faceplateWidth * g), juce::roundToInt ((float) faceplateHeight * g));
    // Only now is the size the one meant: resizes before this came from the limits, not from the user.
    sizeApplied = true;
    resized();

    flicker = makeFlicker();

    const auto now = QlnProcessor::clockSeconds();
    lastTickTime = now;
    updateFrame (0.0, now, true);

    startTimer (frameIntervalMs);

    if (auto& manager = qlnProcessor.updateManager)
    {
        manager->addChangeListener (this);
        manager->checkAutomatically();
    }
}

QlnEditor::~QlnEditor()
{
    if (auto& manager = qlnProcessor.updateManager)
        manager->removeChangeListener (this);

    stopTimer();
    setLookAndFeel (nullptr);
}

// Only the bands beside or below a letterboxed faceplate show: in the panel's colour, so they read as
// more panel rather than as a gap.
void QlnEditor::paint (juce::Graphics& g) { g.fillAll (palette::panel); }

void QlnEditor::parentHierarchyChanged()
{
    ui::keepKeyboardFocusOffButtonsAround (*this);
    hostKeyboardFocus.windowChanged();
}

void QlnEditor::focusOfChildComponentChanged (FocusChangeType) { hostKeyboardFocus.keyboardFocusChanged(); }

float QlnEditor::faceplateScale() const noexcept
{
    return juce::jlimit (minScale, maxScale,
        std::min ((float) getWidth() / (float) faceplateWidth, (float) getHeight() / (float) faceplateHeight));
}

void QlnEditor::resized()
{
    // Hosts that honour the size constraints keep the aspect; one that forces another shape gets the
    // whole faceplate, as large as fits, centred between bands of panel.
    const auto s = faceplateScale();
    const auto spareX = std::max (0.0f, (float) getWidth() - (float) faceplateWidth * s);
    const auto spareY = std::max (0.0f, (float) getHeight() - (float) faceplateHeight * s);
    faceplate.setBounds (0, 0, faceplateWidth, faceplateHeight);
    faceplate.setTransform (
        juce::AffineTransform::scale (s).translated (std::round (spareX / 2.0f), std::round (spareY / 2.0f)));

    if (sizeApplied)
        qlnProcessor.editorScale.exchange (s);
}

void QlnEditor::addWindowSizeItems (juce::PopupMenu& menu)
{
    menu.addSectionHeader ("Window size");
    const auto current = juce::roundToInt (faceplateScale() * 100.0f); // the size shown, also when letterboxed

    for (const auto percent : windowSizePercents)
        menu.addItem (juce::String (percent) + " %", true, std::abs (percent - current) <= 2,
            [safeThis = juce::Component::SafePointer<QlnEditor> (this), percent]
            {
                if (safeThis != nullptr)
                    safeThis->applyWindowSize (percent);
            });
}

void QlnEditor::applyWindowSize (int percent)
{
    const auto s = juce::jlimit (minScale, maxScale, (float) percent / 100.0f);
    setSize (juce::roundToInt ((float) faceplateWidth * s), juce::roundToInt ((float) faceplateHeight * s));
}

//==============================================================================
bool QlnEditor::isOnScreen() const
{
    if (! isShowing())
        return false;

    // A host may close the editor by hiding only its own window around ours: the framework still calls
    // us showing, the system knows better.
    auto* peer = getPeer();
    return peer == nullptr || isNativeWindowViewable (peer->getNativeHandle());
}

void QlnEditor::timerCallback()
{
    // Off screen nothing is drawn, so no frame is worth its cost; the timer slows down to notice the
    // return, and the first frame back moves things by at most the longest frame step.
    // Asking the system costs a round trip to the display server: on screen every fourth frame is soon
    // enough.
    const auto onFrameTimer = getTimerInterval() == frameIntervalMs;
    const auto askSystem = ! onFrameTimer || tickCount % visibilityCheckFrames == 0;
    if (! isShowing() || (askSystem && ! isOnScreen()))
    {
        if (onFrameTimer)
            startTimer (offScreenIntervalMs);
        return;
    }

    if (! onFrameTimer)
        startTimer (frameIntervalMs);

    const auto now = QlnProcessor::clockSeconds();
    const auto dt = juce::jlimit (0.0, maxFrameSeconds, now - lastTickTime);
    lastTickTime = now;
    ++tickCount;
    updateFrame (dt, now, tickCount % 2 == 0);
}

void QlnEditor::updateFrame (double dt, double now, bool full)
{
    const auto settings = qlnProcessor.currentSettings();
    const auto reference = settings.referenceLevel();
    const auto active = ! settings.bypass;
    const auto meters = EngineMeters::loadFrom (qlnProcessor.getEngine().meters());
    const auto gain = active ? meters.gainDb : 0.0f;

    // Meter source: a state load may have changed it (the meter then repaints whole, legend and all).
    auto& vu = faceplate.vuMeter;
    const auto meterMode = qlnProcessor.meterMode.load();
    vu.setMode (meterMode);
    faceplate.meterSwitch.setIndex (meterMode, false);

    const auto loudness = meterMode == ui::VuMeter::modeOutput ? meters.outputLoudness : meters.inputLoudness;
    const auto target = vuNeedleTarget (meterMode, gain, loudness, reference);
    const auto needleBefore = vu.needlePosition;
    ui::VuMeter::stepNeedle (vu.needlePosition, vu.needleVelocity, target, dt);

    if (std::abs (vu.needlePosition - needleBefore) > needleThreshold)
        for (const auto& band : vu.needleRepaintArea (needleBefore))
            vu.repaint (band);

    // ACTIVITY: brighter the harder the leveler works; a faint glow while bypassed.
    const auto activityTarget = active ? 0.22f + 0.78f * std::min (std::abs (gain) / 6.0f, 1.0f) : 0.05f;
    activityGlow = follow (activityGlow, activityTarget, dt, activitySeconds, activitySeconds);

    if (full)
    {
        const std::array<ui::LampButton*, 5> keys { &faceplate.deltaKey, &faceplate.learnKey, &faceplate.tubeKey,
            &faceplate.tapeKey, &faceplate.ironKey };

        for (std::size_t i = 0; i < keys.size(); ++i)
        {
            const auto v = flicker[i].value (now);
            if (std::abs (v - keys[i]->glow) >= keyFlickerThreshold)
            {
                keys[i]->glow = v;
                if (keys[i]->on)
                    keys[i]->repaint();
            }
        }

        const auto v = flicker[vuLampFlicker].value (now);
        if (std::abs (v - vu.lampLevel) >= vuLampThreshold)
        {
            // Stored either way; the glow shows the level only in whole steps of its alphas.
            const auto shownAlphas = ui::VuMeter::glowAlphas (vu.lampLevel);
            vu.lampLevel = v;

            if (ui::VuMeter::glowAlphas (v) != shownAlphas)
            {
                // The lower part of the face, where the lamp shines.
                const auto innerWidth = std::max (vu.getWidth() - 26, 0),
                           innerHeight = std::max (vu.getHeight() - 26, 0);
                const auto w = (float) innerWidth, h = (float) innerHeight;
                const auto lampArea =
                    juce::Rectangle<float> (13.0f + 0.04f * w, 13.0f + 0.316f * h, 0.92f * w, 0.684f * h);
                vu.repaint (
                    juce::Rectangle<int> (juce::roundToInt (lampArea.getX()), juce::roundToInt (lampArea.getY()),
                        juce::roundToInt (lampArea.getWidth()), juce::roundToInt (lampArea.getHeight()))
                        .expanded (1));
            }
        }
    }

    setLampGlow (
        faceplate.activityLamp, juce::jlimit (0.0f, maxLampGlow, flicker[activityFlicker].value (now) * activityGlow));

    // DE-ESS and CHARACTER lamps.
    const auto deEssTarget = active ? juce::jlimit (0.0f, 1.0f, 0.25f * meters.deEssDb) : 0.0f;
    const auto characterTarget =
        active && meters.characterDrive >= 0.01f ? std::min (meters.characterDrive + 0.35f, 1.0f) : 0.0f;
    deEssGlow = follow (deEssGlow, deEssTarget, dt, lampAttackSeconds, lampReleaseSeconds);
    characterGlow = follow (characterGlow, characterTarget, dt, lampAttackSeconds, lampReleaseSeconds);
    setLampGlow (faceplate.deEssLamp, juce::jlimit (0.0f, maxLampGlow, deEssGlow));
    setLampGlow (faceplate.characterLamp, juce::jlimit (0.0f, maxLampGlow, characterGlow));

    // The zone's hold-back and its lamp.
    const auto holdBack = active && settings.zone ? meters.zoneHoldBackDb : 0.0f;
    zoneHoldBack = follow (zoneHoldBack, holdBack, dt, lampAttackSeconds, lampReleaseSeconds);

    auto& zone = faceplate.zoneView;
    const auto shownHoldBack = std::max (zoneHoldBack, 0.0f);
    if (zone.zoneEnabled != settings.zone || std::abs (shownHoldBack - zone.holdBackDb) > zoneThreshold)
    {
        zone.zoneEnabled = settings.zone;
        zone.holdBackDb = shownHoldBack;
        zone.repaint();
    }

    const auto zoneLampTarget =
        active && settings.zone && holdBack > 0.05f ? juce::jlimit (0.0f, 1.0f, 0.25f * holdBack + 0.3f) : 0.0f;
    zoneLampGlow = follow (zoneLampGlow, zoneLampTarget, dt, lampAttackSeconds, lampReleaseSeconds);
    setLampGlow (faceplate.zoneLamp, juce::jlimit (0.0f, maxLampGlow, zoneLampGlow));

    // The input spectrum, every second frame.
    spectrumElapsed += dt;
    if (full)
    {
        feedSpectrumAnalyser (spectrumAnalyser, qlnProcessor, spectrumElapsed);
        spectrumElapsed = 0.0;
        if (zone.takeSpectrumChange())
            zone.repaint (zone.getPlotArea().getSmallestIntegerContainer());
    }

    // Controls that do nothing in the current mode are dimmed.
    setDimmed (faceplate.targetKnob, settings.mode);
    setDimmed (faceplate.thresholdKnob, ! settings.mode);
    setDimmed (faceplate.targetGrKnob, ! settings.mode);
    setDimmed (faceplate.lookaheadKnob, settings.latency);
    setDimmed (faceplate.zoneAmountKnob, ! settings.zone);

    for (auto* readout : { &faceplate.zoneLowReadout, &faceplate.zoneHighReadout })
    {
        if (readout->dimmed != ! settings.zone)
        {
            readout->dimmed = ! settings.zone;
            readout->repaint();
        }
    }

    // The LEARN key: blinks while listening, lit while gliding, and reads STOP while it can end early.
    const auto learnState = qlnProcessor.learn.getLearnState();
    auto& learnKey = faceplate.learnKey;
    const auto lit =
        learnState == LearnSession::learnGliding
        || (learnState == LearnSession::learnListening && std::fmod (now, learnBlinkPeriod) < learnBlinkOn);
    const juce::String label = learnState == LearnSession::learnListening ? "STOP" : "LEARN";

    if (learnKey.on != lit || learnKey.label != label)
    {
        learnKey.on = lit;
        learnKey.label = label;
        learnKey.repaint();
    }

    if (full)
        updateScope (now);
}

void QlnEditor::setDimmed (ui::Knob& knob, bool dim)
{
    if (knob.dimmed != dim)
    {
        knob.dimmed = dim;
        knob.repaint();
    }

    for (const auto& dial : faceplate.dials)
    {
        if (dial.knob == &knob && dial.readout != nullptr && dial.readout->dimmed != dim)
        {
            dial.readout->dimmed = dim;
            dial.readout->repaint();
        }
    }
}

void QlnEditor::updateScope (double now)
{
    auto& scope = faceplate.scopeView;
    const auto settings = qlnProcessor.currentSettings();
    const auto& engine = qlnProcessor.getEngine();

    if (! (settings == scope.settings))
    {
        scope.settings = settings;
        scope.repaint();
    }

    // Header: the engine's gain (also while bypassed), the latency the host compensates, the bypass.
    const auto meters = EngineMeters::loadFrom (engine.meters());
    const auto sampleRate = std::max (engine.sampleRate(), 1.0);
    const auto latencyMs = (double) qlnProcessor.getReportedLatency() * 1000.0 / sampleRate;

    if (std::abs (meters.gainDb - scope.gainDb) >= headerGainThreshold
        || std::abs (latencyMs - scope.latencyMs) >= headerLatencyThreshold || settings.bypass != scope.bypassed)
    {
        scope.gainDb = meters.gainDb;
        scope.latencyMs = latencyMs;
        scope.bypassed = settings.bypass;
        scope.repaint (scope.getHeaderArea().toNearestInt());
    }

    // LEARN progress and its report.
    const auto& learn = qlnProcessor.learn;
    const auto listening = learn.getLearnState() == LearnSession::learnListening;
    const auto elapsed = learn.getLearnData().elapsedSeconds;
    const auto alpha = (float) juce::jlimit (0.0, 1.0, learn.getLastLearnTime() + learnReportSeconds - now);

    const auto learnMoved = scope.learn.active != listening
                            || std::abs (elapsed - scope.learn.elapsedSeconds) > learnElapsedThreshold
                            || scope.learn.message != learn.getLearnMessage()
                            || std::abs (alpha - scope.messageAlpha) > learnAlphaThreshold;

    scope.learn.active = listening;
    scope.learn.elapsedSeconds = elapsed;
    scope.learn.voicedSeconds = learn.getLearnVoicedSeconds();
    scope.learn.goalSeconds = LearnSession::learnGoalSeconds;
    scope.learn.message = learn.getLearnMessage();
    scope.messageAlpha = alpha;

    if (learnMoved)
        scope.repaint();

    scope.clock = now;
    if (listening)
        scope.repaint(); // the LEARN sweep moves

    if (qlnProcessor.isSignalPresent())
    {
        const auto blockSize = engine.inputDetector().blockSize();
        const auto secondsPerFrame = (double) blockSize / sampleRate;
        const auto visible = (int) std::lround (scopeSeconds / secondsPerFrame);
        const auto latencyFrames = blockSize > 0 ? qlnProcessor.getReportedLatency() / blockSize : 0;

        auto data = std::make_shared<ScopeData>();
        makeScopeData (*data, engine.analysisRing(), visible + scopeExtraFrames, latencyFrames, secondsPerFrame);
        data->settings = settings;
        data->visibleFrames = visible;

        currentScope = data;
        scope.setData (data, 1);
        renderRequested = false;
        return;
    }

    auto& renderer = qlnProcessor.previewRenderer;
    const auto generation = renderer.generation();

    if (generation != lastGeneration)
    {
        lastGeneration = generation;

        // Only a result asked for since the last live frame: an older one would show stale audio.
        if (auto result = renderer.latestResult(); result != nullptr && renderRequested)
        {
            currentScope = result;
            scope.setData (result, 2);
        }
    }

    if (currentScope != nullptr && currentScope->settings == settings)
    {
        if (scope.mode == 1)
        {
            scope.mode = 3;
            scope.repaint();
        }
    }
    else if (! renderRequested || ! (settings == lastRequestedSettings))
    {
        renderer.requestRender (settings, qlnProcessor.getChannelFactor());
        lastRequestedSettings = settings;
        renderRequested = true;
    }
}

void QlnEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* manager = qlnProcessor.updateManager.get();

    if (manager == nullptr || source != manager)
        return;

    if (manager->claimOfferForCard())
        faceplate.updateOverlay.show();
}
} // namespace qln
