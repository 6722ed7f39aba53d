#include "editor/QlnEditor.h"
#include "EditorTesting.h"
#include "engine/EngineMeters.h"
#include "processor/ParameterLayout.h"
#include "ui/Palette.h"
#include "ui/harness/Snapshots.h"
#include "update/UpdateManagerProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace qln
{
namespace
{
namespace ids = parameterIds;

/** As the faceplate's check, and something must have been drawn. */
void expectTextsFitAndUseTheMinusSign (const std::vector<ui::test::DrawnText>& texts, const char* where)
{
    EXPECT_FALSE (texts.empty()) << where;
    test::expectTextsFitAndUseTheMinusSign (texts, where);
}

std::optional<juce::Rectangle<int>> mainDisplayArea()
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    return std::nullopt;
}

// The display fit as a pure rule: lowered in steps of 0.05 until 40 units of width and 90 of height are
// left, never below 0.75; no display, or a tiny one, leaves the saved scale.
TEST (EditorScale, FitsTheFaceplateToTheDisplay)
{
    struct Case
    {
        int width, height;
        float saved, expected;
        const char* why;
    };
    const Case cases[] = {
        { 1920, 1080, 2.0f, 1.0f, "2.0 down to 1.0: 960 <= 990 and 1160 <= 1880" },
        { 1366, 768, 2.0f, 0.75f, "stops at the floor although 720 > 678" },
        { 3840, 2160, 2.0f, 2.0f, "fits as saved" },
        { 1920, 1080, 0.75f, 0.75f, "already the smallest" },
        { 1280, 1024, 1.0f, 0.95f, "960 > 934, 912 fits" },
        { 1200, 2000, 1.0f, 1.0f, "1160 <= 1160: exactly fits the width" },
        { 1199, 2000, 1.0f, 0.95f, "one unit too narrow" },
        { 1920, 300, 2.0f, 2.0f, "a display this low is a measuring fault" },
        { 300, 1080, 2.0f, 2.0f, "so is one this narrow" },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (fitScaleToDisplay (c.saved, juce::Rectangle<int> (0, 0, c.width, c.height)), c.expected, 1e-4)
            << c.width << " x " << c.height << " at " << c.saved << ": " << c.why;

    EXPECT_FLOAT_EQ (fitScaleToDisplay (1.75f, std::nullopt), 1.75f) << "no display: the saved scale stands";
    EXPECT_EQ (juce::roundToInt (1160.0f * fitScaleToDisplay (2.0f, juce::Rectangle<int> (0, 0, 1920, 1080))), 1160);
}

// The needle's target per source: gain on its ±12 dB scale (limited to ±13), loudness against the
// reference with 0 VU at 0.708, nothing for silence, pinned at 1.3.
TEST (EditorMeter, NeedleTargets)
{
    const auto zeroVu = std::pow (10.0, -3.0 / 20.0);
    struct Case
    {
        int mode;
        double gain, loudness, reference, expected;
        const char* why;
    };
    const Case cases[] = {
        { 1, 0.0, -120.0, -18.0, 0.5, "no gain: mid-scale" },
        { 1, 6.0, -120.0, -18.0, 0.75, "+6 dB" },
        { 1, -12.0, 0.0, -18.0, 0.0, "-12 dB: the left end" },
        { 1, 20.0, 0.0, -18.0, 13.0 / 24.0 + 0.5, "limited to +13 dB" },
        { 1, -20.0, 0.0, -18.0, -13.0 / 24.0 + 0.5, "limited to -13 dB" },
        { 0, 0.0, -18.0, -18.0, zeroVu, "input at the reference: 0 VU" },
        { 2, 0.0, -24.0, -18.0, zeroVu * std::pow (10.0, -6.0 / 20.0), "output 6 dB under" },
        { 0, 0.0, -90.5, -18.0, 0.0, "below -90: silence" },
        { 2, 0.0, std::nan (""), -18.0, 0.0, "not a number: silence" },
        { 0, 0.0, 0.0, -18.0, 1.3, "loud input pinned at 1.3" },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (vuNeedleTarget (c.mode, c.gain, c.loudness, c.reference), c.expected, 1e-9) << c.why;
}

struct EditorTest : ::testing::Test, test::ProcessorFixture
{
    ~EditorTest() override
    {
        editor.reset();
        test::deliverPostedMessages();
    }

    QlnEditor& openEditor()
    {
        editor = std::make_unique<QlnEditor> (*processor);
        return *editor;
    }

    Faceplate& faceplate() { return editor->getFaceplate(); }
    ui::ScopeView& scope() { return faceplate().scopeView; }
    EngineMeters meters() const { return EngineMeters::loadFrom (processor->getEngine().meters()); }

    /** Waits until the preview thread has published `generation`; false after 20 s. */
    bool waitForGeneration (int generation)
    {
        for (int waited = 0; waited < 20000; waited += 5)
        {
            if (processor->previewRenderer.generation() >= generation)
                return true;
            juce::Thread::sleep (5);
        }
        return false;
    }

    /** Long enough for the preview thread to have rendered anything it was asked for. */
    static void allowARender() { juce::Thread::sleep (400); }

    std::unique_ptr<QlnEditor> editor;
    double clock = 1000.0;
};

// The editor opens at the saved scale fitted to the display, keeps the scale it applied, and from then on
// stores every size the host or the user gives it.
TEST_F (EditorTest, OpensAtTheSavedScaleFittedToTheDisplay)
{
    processor->editorScale = 1.5f;
    auto& e = openEditor();

    const auto expected = fitScaleToDisplay (1.5f, mainDisplayArea());
    EXPECT_EQ (e.getWidth(), juce::roundToInt (1160.0f * expected));
    EXPECT_EQ (e.getHeight(), juce::roundToInt (960.0f * expected));
    EXPECT_NEAR (processor->editorScale.load(), (float) e.getWidth() / 1160.0f, 1e-6);
    EXPECT_EQ (faceplate().getBounds(), juce::Rectangle<int> (0, 0, 1160, 960));
    EXPECT_NEAR (faceplate().getTransform().mat00, (float) e.getWidth() / 1160.0f, 1e-6);

    e.setSize (1740, 1440);
    EXPECT_FLOAT_EQ (processor->editorScale.load(), 1.5f);
    EXPECT_FLOAT_EQ (faceplate().getTransform().mat00, 1.5f);

    e.setSize (600, 500);
    EXPECT_FLOAT_EQ (faceplate().getTransform().mat00, 0.75f) << "the scale never leaves 0.75 .. 2";

    ASSERT_NE (e.getConstrainer(), nullptr);
    EXPECT_EQ (e.getConstrainer()->getMinimumWidth(), 870);
    EXPECT_EQ (e.getConstrainer()->getMaximumHeight(), 1920);
    EXPECT_NEAR (e.getConstrainer()->getFixedAspectRatio(), 1160.0 / 960.0, 1e-12);

    // The tooltip window shows the faceplate through its rounded corners.
    EXPECT_FALSE (e.getTooltipWindow().isOpaque());
    EXPECT_EQ (e.getTooltipWindow().getParentComponent(), &e);
    EXPECT_EQ (e.getLookAndFeel().findColour (juce::TooltipWindow::backgroundColourId), juce::Colour (0xfff3eee2));
    EXPECT_EQ (faceplate().zoneView.analyser, &e.getSpectrumAnalyser());
}

// The window-size menu: a header and eight sizes, the one within 2 % of the current size ticked; a choice
// resizes the window and the new scale is kept.
TEST_F (EditorTest, WindowSizeMenu)
{
    auto& e = openEditor();

    const auto menuItems = [&e]
    {
        juce::PopupMenu menu;
        e.addWindowSizeItems (menu);
        std::vector<juce::PopupMenu::Item> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.push_back (it.getItem());
        return items;
    };

    e.setSize (1311, 1085); // 113 %
    auto items = menuItems();
    ASSERT_EQ (items.size(), 9u);
    EXPECT_TRUE (items[0].isSectionHeader);
    EXPECT_EQ (items[0].text, "Window size");

    const char* texts[] = { "75 %", "85 %", "100 %", "115 %", "125 %", "150 %", "175 %", "200 %" };
    for (int i = 0; i < 8; ++i)
    {
        const auto& item = items[(std::size_t) i + 1];
        EXPECT_EQ (item.text, texts[i]);
        EXPECT_TRUE (item.isEnabled);
        EXPECT_EQ (item.isTicked, i == 3) << texts[i] << " at 113 %";
    }

    items[6].action(); // 150 %
    EXPECT_EQ (e.getWidth(), 1740);
    EXPECT_EQ (e.getHeight(), 1440);
    EXPECT_FLOAT_EQ (processor->editorScale.load(), 1.5f);
    items = menuItems();
    EXPECT_TRUE (items[6].isTicked);

    menuItems()[1].action(); // 75 %
    EXPECT_EQ (e.getWidth(), 870);
    EXPECT_FLOAT_EQ (processor->editorScale.load(), 0.75f);

    // The preset bar's key and the right-click menu get the same section.
    juce::PopupMenu fromFaceplate;
    ASSERT_TRUE (faceplate().onWindowSizeMenu);
    faceplate().onWindowSizeMenu (fromFaceplate);
    EXPECT_EQ (fromFaceplate.getNumItems(), 9);
}

// The needle heads for the target of the chosen source and settles there; a source changed elsewhere (a
// loaded state) moves the switch without calling back into it.
TEST_F (EditorTest, NeedleFollowsTheChosenSource)
{
    playTone (1.0, 0.05);
    auto& e = openEditor();
    auto& vu = faceplate().vuMeter;

    int switchCallbacks = 0;
    auto original = faceplate().meterSwitch.onChange;
    faceplate().meterSwitch.onChange = [&] (int index)
    {
        ++switchCallbacks;
        original (index);
    };

    const auto settings = processor->currentSettings();
    const auto m = meters();

    for (const auto mode : { 0, 1, 2 })
    {
        processor->meterMode = mode;
        for (int i = 0; i < 40; ++i)
            e.updateFrame (0.25, clock += 0.25, false);

        const auto loudness = mode == 2 ? m.outputLoudness : m.inputLoudness;
        EXPECT_NEAR (vu.needlePosition, vuNeedleTarget (mode, m.gainDb, loudness, settings.referenceLevel()), 1e-3)
            << "source " << mode;
        EXPECT_EQ (vu.mode, mode);
        EXPECT_EQ (faceplate().meterSwitch.getIndex(), mode);
    }
    EXPECT_EQ (switchCallbacks, 0);

    // Bypassed, the gain source reads no gain.
    processor->meterMode = 1;
    setPlain (ids::bypass, 1.0f);
    for (int i = 0; i < 40; ++i)
        e.updateFrame (0.25, clock += 0.25, false);
    EXPECT_NEAR (vu.needlePosition, 0.5, 1e-3);
}

/** Stands in for the screen under a component: records every area it asks to have repainted. */
struct RepaintRecorder final : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        whole = true;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return true;
    }
    void releaseResources() override {}

    bool whole = false;
    juce::RectangleList<int> areas;
};

// A host restores a project while the editor is open, and the state chooses another meter source: the
// meter's legend must show the new source's word on screen. The screen is the picture from before with
// every area the frames asked to repaint painted anew.
TEST_F (EditorTest, AStateLoadThatChangesTheMeterSourceRedrawsTheLegend)
{
    processor->meterMode = ui::VuMeter::modeGain;
    auto& e = openEditor();
    auto& vu = faceplate().vuMeter;
    e.updateFrame (0.0, clock, true);
    auto screen = ui::test::renderComponent (vu, 1.0f).image;

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("meterMode", ui::VuMeter::modeInput);
    juce::AudioProcessor::copyXmlToBinary (*xml, state);

    RepaintRecorder* recorder = nullptr;
    const auto startRecording = [&]
    {
        recorder = new RepaintRecorder(); // the meter owns it
        vu.setCachedComponentImage (recorder);
        *recorder = {}; // installing it asked for a repaint of its own
    };

    startRecording();
    processor->setStateInformation (state.getData(), (int) state.getSize());

    const auto framesShowTheNewLegend = [&] (int frames, const char* when)
    {
        for (int i = 0; i < frames; ++i)
            e.updateFrame (i == 0 ? 0.0 : 0.016, clock += 0.016, i % 2 == 1); // the first one straight away
        const auto asked = recorder->whole ? juce::RectangleList<int> (vu.getLocalBounds()) : recorder->areas;
        vu.setCachedComponentImage (nullptr);

        const auto fresh = ui::test::renderComponent (vu, 1.0f);
        const auto* legend = ui::test::findText (fresh.texts, "INPUT");
        ASSERT_NE (legend, nullptr) << when;

        {
            juce::Graphics g (screen);
            for (const auto& area : asked)
            {
                juce::Graphics::ScopedSaveState saved (g);
                g.reduceClipRegion (area);
                g.drawImageAt (fresh.image, 0, 0);
            }
        }

        const auto box = legend->deviceBox.getSmallestIntegerContainer();
        int stale = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                if (screen.getPixelAt (x, y) != fresh.image.getPixelAt (x, y))
                    ++stale;
        EXPECT_EQ (stale, 0) << when << ": pixels of the old legend still on screen";

        startRecording();
    };

    framesShowTheNewLegend (1, "the first frame after the load");
    framesShowTheNewLegend (20, "while the needle swings to its new source");
    vu.setCachedComponentImage (nullptr);
    EXPECT_EQ (ui::test::writeSnapshot (screen, "vu-meter-after-state-load"), "");
}

// Bypass: ACTIVITY dims to its 0.05 glow (times its flicker), DE-ESS, CHARACTER and the zone lamp go out,
// while the scope's header still shows the engine's gain.
TEST_F (EditorTest, BypassDimsTheLampsButNotTheScopeHeader)
{
    setPlain (ids::character, 100.0f);
    setPlain (ids::zone, 1.0f);
    playTone (1.0, 0.05);
    auto& e = openEditor();

    e.updateFrame (0.0, clock, true); // a first frame: every level straight at its target
    EXPECT_GT (faceplate().activityLamp.glow, 0.2f);
    EXPECT_GT (faceplate().characterLamp.glow, 0.3f) << "the character stage drives";

    setPlain (ids::bypass, 1.0f);
    e.updateFrame (0.0, clock += 0.016, true);
    EXPECT_NEAR (faceplate().activityLamp.glow, 0.05f, 0.05f * 0.03f);
    EXPECT_EQ (faceplate().deEssLamp.glow, 0.0f);
    EXPECT_EQ (faceplate().characterLamp.glow, 0.0f);
    EXPECT_EQ (faceplate().zoneLamp.glow, 0.0f);
    EXPECT_FLOAT_EQ (faceplate().zoneView.holdBackDb, 0.0f);

    EXPECT_TRUE (scope().bypassed);
    EXPECT_FLOAT_EQ (scope().gainDb, meters().gainDb);
    EXPECT_NEAR (scope().latencyMs, processor->getReportedLatency() * 1000.0 / 44100.0, 1e-9);
}

// Controls that do nothing in the current mode are dimmed, with their readouts.
TEST_F (EditorTest, DimsWhatTheModeLeavesUnused)
{
    auto& e = openEditor();
    auto& f = faceplate();

    struct Case
    {
        float mode, latency, zone;
        bool target, threshold, lookahead, amount;
    };
    const Case cases[] = {
        { 0, 0, 0, false, true, false, true },
        { 1, 0, 1, true, false, false, false },
        { 0, 1, 1, false, true, true, false },
    };

    for (const auto& c : cases)
    {
        setPlain (ids::mode, c.mode);
        setPlain (ids::latency, c.latency);
        setPlain (ids::zone, c.zone);
        e.updateFrame (0.016, clock += 0.016, false);

        EXPECT_EQ (f.targetKnob.dimmed, c.target);
        EXPECT_EQ (f.dials[0].readout->dimmed, c.target);
        EXPECT_EQ (f.thresholdKnob.dimmed, c.threshold);
        EXPECT_EQ (f.targetGrKnob.dimmed, c.threshold);
        EXPECT_EQ (f.dials[11].readout->dimmed, c.threshold);
        EXPECT_EQ (f.lookaheadKnob.dimmed, c.lookahead);
        EXPECT_EQ (f.zoneAmountKnob.dimmed, c.amount);
        EXPECT_EQ (f.zoneLowReadout.dimmed, c.amount);
        EXPECT_EQ (f.zoneHighReadout.dimmed, c.amount);
        EXPECT_FALSE (f.rangeKnob.dimmed);
        EXPECT_EQ (f.zoneView.zoneEnabled, c.zone > 0.5f);
    }
}

// The LEARN key blinks while listening (0.5 s of every 0.8 s) and reads STOP; idle it reads LEARN, unlit.
TEST_F (EditorTest, LearnKeyBlinksAndReadsStopWhileListening)
{
    auto& e = openEditor();
    auto& key = faceplate().learnKey;

    processor->learn.startLearn();
    e.updateFrame (0.016, 800.1, false);
    EXPECT_TRUE (key.on);
    EXPECT_EQ (key.label, "STOP");
    e.updateFrame (0.016, 800.6, false);
    EXPECT_FALSE (key.on);
    EXPECT_EQ (key.label, "STOP");

    e.updateFrame (0.016, 800.9, true);
    EXPECT_TRUE (scope().learn.active);

    processor->learn.finishLearn (801.0);
    e.updateFrame (0.016, 801.1, true);
    EXPECT_FALSE (key.on);
    EXPECT_EQ (key.label, "LEARN");
    EXPECT_FALSE (scope().learn.active);
    EXPECT_EQ (scope().learn.message, processor->learn.getLearnMessage());
    EXPECT_NEAR (scope().messageAlpha, 1.0f, 1e-6) << "the report shows fully until 8 s after";
}

// Live history while the signal runs; when it stops, that picture stays as STOPPED until a setting
// changes; then exactly one preview per distinct setting, shown as PREVIEW.
TEST_F (EditorTest, LiveThenStoppedThenOnePreviewPerSetting)
{
    playTone (1.5);
    auto& e = openEditor();
    auto& renderer = processor->previewRenderer;

    e.updateScope (clock);
    EXPECT_EQ (scope().mode, 1);
    const auto live = e.getCurrentScope();
    ASSERT_NE (live, nullptr);
    EXPECT_TRUE (live->settings == processor->currentSettings());
    EXPECT_GT (live->visibleFrames, 0);

    playSilence();
    const auto start = renderer.generation();
    for (int i = 0; i < 5; ++i)
        e.updateScope (clock += 0.032);
    EXPECT_EQ (scope().mode, 3) << "the last live picture, STOPPED";
    EXPECT_EQ (e.getCurrentScope(), live);
    allowARender();
    EXPECT_EQ (renderer.generation(), start) << "unchanged settings ask for nothing";

    for (const auto target : { -14.0f, -12.0f })
    {
        const auto before = renderer.generation();
        setPlain (ids::target, target);
        e.updateScope (clock += 0.032);
        ASSERT_TRUE (waitForGeneration (before + 1));

        for (int i = 0; i < 5; ++i)
            e.updateScope (clock += 0.032);
        allowARender();
        e.updateScope (clock += 0.032);

        EXPECT_EQ (renderer.generation(), before + 1) << "one request for " << target;
        EXPECT_EQ (scope().mode, 2);
        ASSERT_NE (e.getCurrentScope(), nullptr);
        EXPECT_TRUE (e.getCurrentScope()->isPreview);
        EXPECT_FLOAT_EQ ((float) e.getCurrentScope()->settings.target, target);
    }

    playTone (0.2);
    e.updateScope (clock += 0.032);
    EXPECT_EQ (scope().mode, 1) << "live again";
}

// A host that stops calling after playback, instead of sending silence, must not leave the scope LIVE
// on a frozen picture: half a second without a block, or released resources, read as silence does.
TEST_F (EditorTest, BlocksThatStopComingEndTheLivePicture)
{
    auto& renderer = processor->previewRenderer;
    playTone (1.5);
    processor->timerTick (clock);
    auto& e = openEditor();
    e.updateScope (clock);
    ASSERT_EQ (scope().mode, 1);

    // No block comes any more; the processor's timer and the editor's frames go on.
    for (int i = 0; i < 3; ++i)
    {
        processor->timerTick (clock += 0.125);
        e.updateScope (clock);
    }
    EXPECT_EQ (scope().mode, 1) << "0.375 s: blocks may just be slow";

    processor->timerTick (clock += 0.125);
    e.updateScope (clock);
    EXPECT_EQ (scope().mode, 3) << "the last live picture, STOPPED";

    const auto before = renderer.generation();
    setPlain (ids::target, -14.0f);
    e.updateScope (clock += 0.032);
    ASSERT_TRUE (waitForGeneration (before + 1)) << "a knob move asks for a preview";
    e.updateScope (clock += 0.032);
    EXPECT_EQ (scope().mode, 2);

    // Releasing the resources ends it at once.
    playTone (0.5);
    e.updateScope (clock += 0.032);
    ASSERT_EQ (scope().mode, 1);
    processor->releaseResources();
    e.updateScope (clock += 0.032);
    EXPECT_EQ (scope().mode, 3);
}

// A host that forces a shape other than the faceplate's gets the whole faceplate, as large as fits,
// centred between bands of panel colour: nothing is cut off.
TEST_F (EditorTest, AForcedShapeShowsTheWholeFaceplateLetterboxed)
{
    auto& e = openEditor();

    struct Case
    {
        int width, height;
        float scale;
        juce::Rectangle<float> faceplate; // where it lands in the editor
        const char* why;
    };
    const Case cases[] = {
        { 1400, 800, 800.0f / 960.0f, { 217.0f, 0.0f, 966.67f, 800.0f }, "too wide: bands left and right" },
        { 1000, 1300, 1000.0f / 1160.0f, { 0.0f, 236.0f, 1000.0f, 827.59f }, "too tall: bands above and below" },
        { 1450, 1200, 1.25f, { 0.0f, 0.0f, 1450.0f, 1200.0f }, "the faceplate's own shape: no band" },
    };

    for (const auto& c : cases)
    {
        e.setSize (c.width, c.height);
        EXPECT_NEAR (faceplate().getTransform().mat00, c.scale, 1e-6) << c.why;
        EXPECT_NEAR (processor->editorScale.load(), c.scale, 1e-6) << c.why << ": the next editor opens at this size";

        const auto shown = e.getLocalArea (&faceplate(), faceplate().getLocalBounds().toFloat());
        EXPECT_NEAR (shown.getX(), c.faceplate.getX(), 0.01f) << c.why;
        EXPECT_NEAR (shown.getY(), c.faceplate.getY(), 0.01f) << c.why;
        EXPECT_NEAR (shown.getWidth(), c.faceplate.getWidth(), 0.01f) << c.why;
        EXPECT_NEAR (shown.getHeight(), c.faceplate.getHeight(), 0.01f) << c.why;
        EXPECT_TRUE (e.getLocalBounds().toFloat().expanded (0.01f).contains (shown)) << c.why << ": nothing cut off";

        const auto image = ui::test::renderComponent (e, 1.0f).image;
        const auto centre = shown.getCentre().toInt();
        if (shown.getX() > 2.0f)
        {
            EXPECT_EQ (image.getPixelAt (2, centre.y), ui::palette::panel) << c.why << ": left band";
            EXPECT_EQ (image.getPixelAt (c.width - 3, centre.y), ui::palette::panel) << c.why << ": right band";
        }
        if (shown.getY() > 2.0f)
        {
            EXPECT_EQ (image.getPixelAt (centre.x, 2), ui::palette::panel) << c.why << ": top band";
            EXPECT_EQ (image.getPixelAt (centre.x, c.height - 3), ui::palette::panel) << c.why << ": bottom band";
        }
    }
    EXPECT_EQ (ui::test::writeSnapshot (ui::test::renderComponent (e, 0.5f).image, "editor-letterboxed"), "");
    e.setSize (1400, 800);
    EXPECT_EQ (ui::test::writeSnapshot (ui::test::renderComponent (e, 0.5f).image, "editor-letterboxed-wide"), "");
}

// A preview result counts only when this editor asked for one since the last live frame; a result of an
// older request that arrives while a newer one waits still shows, as PREVIEW.
TEST_F (EditorTest, PreviewResultsCountOnlyWhenRequestedSinceTheLastLiveFrame)
{
    playTone (1.5);
    auto& e = openEditor();
    auto& renderer = processor->previewRenderer;
    e.updateScope (clock);
    const auto live = e.getCurrentScope();

    playSilence();
    e.updateScope (clock += 0.032);
    ASSERT_EQ (scope().mode, 3);

    // A render nobody here asked for.
    auto other = processor->currentSettings();
    other.target = -10.0;
    auto generation = renderer.generation();
    renderer.requestRender (other, 1.0);
    ASSERT_TRUE (waitForGeneration (generation + 1));
    e.updateScope (clock += 0.032);
    EXPECT_EQ (scope().mode, 3);
    EXPECT_EQ (e.getCurrentScope(), live) << "ignored";

    // An older request's result while a newer one is pending.
    generation = renderer.generation();
    setPlain (ids::target, -14.0f);
    e.updateScope (clock += 0.032);
    ASSERT_TRUE (waitForGeneration (generation + 1));
    setPlain (ids::target, -12.0f);
    e.updateScope (clock += 0.032);
    EXPECT_EQ (scope().mode, 2);
    EXPECT_FLOAT_EQ ((float) e.getCurrentScope()->settings.target, -14.0f);

    ASSERT_TRUE (waitForGeneration (generation + 2)) << "the newer request was made";
    e.updateScope (clock += 0.032);
    EXPECT_FLOAT_EQ ((float) e.getCurrentScope()->settings.target, -12.0f);
}

// The first editor of a process starts the one quiet check; a second editor, of the same or another
// processor, does not check again.
TEST_F (EditorTest, OnlyTheFirstEditorChecksForUpdates)
{
    test::LoopbackServer server;
    const test::UpdateUrl url (server.url ("/latest.json"));

    openEditor();
    ASSERT_TRUE (ui::test::pumpUntil ([&] { return server.requestsFor ("/latest.json") == 1; }, 10000));
    EXPECT_TRUE (test::UpdateManagerProbe::hasCheckedAutomatically (*processor->updateManager));

    const auto second = std::make_unique<QlnEditor> (*processor);
    auto otherProcessor = test::makeProcessor();
    const auto third = std::make_unique<QlnEditor> (*otherProcessor);
    ui::test::pumpMessages (300);
    EXPECT_EQ (server.requestsFor ("/latest.json"), 1);
}

// The update card opens for a newer version once per check result, and not for the version the user
// skipped (compared as exact text: "1.2" is not "1.2.0"). Other change messages are ignored.
TEST_F (EditorTest, UpdateCardOpensOnceForAnOfferNotSkipped)
{
    openEditor();
    auto& manager = *processor->updateManager;
    auto& card = faceplate().updateOverlay;
    ASSERT_TRUE (
        ui::test::pumpUntil ([&] { return manager.snapshot().state != UpdateManager::State::checking; }, 10000))
        << "the quiet check at the closed port ends";
    ui::test::pumpMessages (50);
    ASSERT_FALSE (card.isVisible());

    const auto offer = [&] (const juce::String& version)
    {
        test::UpdateManagerProbe::setOfferedVersion (manager, version);
        manager.setState (UpdateManager::State::updateAvailable);
        ui::test::pumpMessages (50);
    };

    offer ("1.2.0");
    EXPECT_TRUE (card.isVisible());
    EXPECT_TRUE (test::UpdateManagerProbe::isResultShown (manager));

    card.setVisible (false);
    offer ("1.2.0");
    EXPECT_FALSE (card.isVisible()) << "shown once for this result";

    manager.writeSkippedVersion(); // the user skips 1.2.0
    ASSERT_EQ (manager.getSkippedVersion(), "1.2.0");
    test::UpdateManagerProbe::forgetShownResult (manager); // a fresh check result
    offer ("1.2.0");
    EXPECT_FALSE (card.isVisible()) << "skipped";
    EXPECT_FALSE (test::UpdateManagerProbe::isResultShown (manager));

    offer ("1.2");
    EXPECT_TRUE (card.isVisible()) << "another text is another version";

    card.setVisible (false);
    test::UpdateManagerProbe::forgetShownResult (manager);
    manager.setState (UpdateManager::State::idle);
    ui::test::pumpMessages (50);
    EXPECT_FALSE (card.isVisible());
}

// The editor's own paint and the cached painters drawn on a probing context: every text fits and shows
// the real minus.
TEST_F (EditorTest, TextsFitAndUseTheMinusSign)
{
    setPlain (ids::input, -6.0f);
    setPlain (ids::zone, 1.0f);
    playTone (1.0, 0.05);
    auto& e = openEditor();
    e.updateFrame (0.0, clock, true);

    const auto editorRendering = ui::test::renderComponent (e, 1.0f);
    expectTextsFitAndUseTheMinusSign (editorRendering.texts, "editor");
    EXPECT_EQ (ui::test::writeSnapshot (editorRendering.image, "editor"), "");

    auto& f = faceplate();
    const auto painted = [] (juce::Component& c, const std::function<void (juce::Graphics&)>& paint)
    { return ui::test::renderPainting (c.getWidth(), c.getHeight(), 1.0f, paint).texts; };

    expectTextsFitAndUseTheMinusSign (
        ui::test::renderPainting (1160, 960, 1.0f, [&f] (juce::Graphics& g) { f.paintPanel (g); }).texts, "panel");
    expectTextsFitAndUseTheMinusSign (
        painted (f.vuMeter, [&f] (juce::Graphics& g) { f.vuMeter.renderFace (g); }), "VU face");
    expectTextsFitAndUseTheMinusSign (
        painted (f.zoneView, [&f] (juce::Graphics& g) { f.zoneView.renderBackground (g); }), "zone background");
    expectTextsFitAndUseTheMinusSign (
        painted (f.scopeView, [&f] (juce::Graphics& g) { f.scopeView.paintBackground (g); }), "scope background");
}
} // namespace
} // namespace qln
