/*
 * Drives ScopeView end to end at the faceplate size of 996 x 324. Each test feeds it data through
 * setData with a mode number, then sets public fields such as settings, learn, gainDb, bypassed or
 * mode directly, renders through the harness and checks the recorded texts and their boxes,
 * pixels, layout rectangles, the column model or the statistics. sungLine builds the shared
 * 8064-frame recording; its `later` argument shifts the same signal in time, so a sequence of
 * calls imitates live scrolling. find and count match drawn texts by exact string, and snapshot
 * writes each named picture at 2x and at 1x.
 */
#include "editor/ScopeView.h"
#include "editor/ScopePainting.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qln::ui
{
namespace
{
// The layout test below gives the rectangles at this size; the lane tests' pixel positions depend
// on them.
constexpr int faceplateWidth = 996, faceplateHeight = 324;

const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);
const juce::String plusMinus = juce::String::charToString ((juce::juce_wchar) 0x00b1);
const juce::String enDash = juce::String::charToString ((juce::juce_wchar) 0x2013);
const juce::String middleDot = juce::String::charToString ((juce::juce_wchar) 0x00b7);

/** About 8 s of a sung line at 1 ms frames: five phrases a second apart at different levels with a
    syllable ripple, 0.3 s of room noise under the floor between them, and an engine that brings each
    phrase towards -18 LUFS within 9 dB. The last `unprocessed` frames have no output yet (latency).
    `later` frames on, the same line has moved on by that much (live history scrolling). */
std::shared_ptr<const ScopeData> sungLine (bool isPreview, int unprocessed = 16, int later = 0)
{
    // 8064 frames: in live data the last 8000 are visible, so the lanes and the statistics start
    // at frame 64.
    constexpr int frames = 8064;
    constexpr float phraseLevels[] = { -26.0f, -22.0f, -14.0f, -19.0f, -24.0f };

    auto data = std::make_shared<ScopeData>();
    data->secondsPerFrame = 0.001;
    data->resizeTraces (frames);
    data->isPreview = isPreview;
    // A visibleFrames of 0 shows the whole record; live data shows only the last 8000 frames.
    data->visibleFrames = isPreview ? 0 : 8000;
    data->latencyFrames = unprocessed;
    // With the default of 16, output exists for frames 0 to 8047 and the newest 16 frames have
    // input only.
    data->processedLength = frames - unprocessed;
    // firstFrame advances together with `later`, so two calls describe the same signal at two
    // positions in the history.
    data->firstFrame = 123456 + later;

    for (int i = 0; i < frames; ++i)
    {
        const auto k = (std::size_t) i;
        const auto t = i + later;
        // The phrase changes each second and is voiced for its first 700 frames, then 300 frames
        // of noise at -62 marked below the floor.
        const auto phrase = phraseLevels[(t / 1000) % 5];
        const auto voiced = t % 1000 < 700;
        // A 4 Hz ripple of 3 dB on top of each phrase level.
        const auto ripple = 3.0f * std::sin (juce::MathConstants<float>::twoPi * 4.0f * (float) t * 0.001f);
        const auto input = voiced ? phrase + ripple : -62.0f;
        // Gain brings each phrase centre to -18, clamped to 9 dB either side: -26 gets +8, -14
        // gets -4; every phrase level here lies within reach, so each output phrase centres
        // exactly on -18. Unvoiced frames get -4.
        const auto gain = voiced ? juce::jlimit (-9.0f, 9.0f, -18.0f - phrase) : -4.0f;

        data->inputBlockLoudness[k] = input;
        data->inputShortLoudness[k] = input;
        data->inputLevelDb[k] = input + 2.0f;
        data->inputPeakDb[k] = input + 8.0f;
        data->belowFloor[k] = voiced ? 0 : 1;

        // Output traces are written only for processed frames; beyond processedLength they keep
        // whatever resizeTraces left in them.
        if (i < data->processedLength)
        {
            data->outputBlockLoudness[k] = input + gain;
            data->outputShortLoudness[k] = input + gain;
            data->outputLevelDb[k] = input + gain + 2.0f;
            data->outputPeakDb[k] = input + gain + 8.0f;
            data->gainDb[k] = gain;
        }
    }
    return data;
}

/** A view at the faceplate's size. */
struct ScopeViewFixture : public ::testing::Test
{
    // Every test starts from the faceplate layout, before any data is set.
    ScopeViewFixture() { view.setSize (faceplateWidth, faceplateHeight); }

    test::Rendering render (float scale = 1.0f) { return test::renderComponent (view, scale); }

    static std::vector<juce::String> textsOf (const test::Rendering& rendering)
    {
        std::vector<juce::String> texts;
        for (const auto& t : rendering.texts)
            texts.push_back (t.text);
        return texts;
    }

    static const test::DrawnText* find (const test::Rendering& rendering, const juce::String& text)
    {
        return test::findText (rendering.texts, text);
    }

    static int count (const test::Rendering& rendering, const juce::String& text)
    {
        // Counts exact matches, so a word drawn twice or not at all is caught where find would
        // only see the first.
        return (int) std::count_if (
            rendering.texts.begin(), rendering.texts.end(), [&] (const auto& t) { return t.text == text; });
    }

    // An empty problem string means the snapshot was written; both densities are kept under the
    // same base name.
    void snapshot (const juce::String& name)
    {
        const auto problem = test::writeSnapshot (render (2.0f).image, "editor-scope-" + name);
        EXPECT_TRUE (problem.isEmpty()) << problem;
        const auto problem1x = test::writeSnapshot (render (1.0f).image, "editor-scope-" + name + "-1x");
        EXPECT_TRUE (problem1x.isEmpty()) << problem1x;
    }

    ScopeView view;
};

using ScopeViewLayout = ScopeViewFixture;
using ScopeViewModel = ScopeViewFixture;
using ScopeViewHeader = ScopeViewFixture;
using ScopeViewCaptions = ScopeViewFixture;
using ScopeViewLanes = ScopeViewFixture;
using ScopeViewOverlays = ScopeViewFixture;
} // namespace

TEST_F (ScopeViewLayout, MatchesTheFaceplateSize)
{
    using R = juce::Rectangle<float>;
    // Header 28 high, then for each lane an 18-unit caption and a 116-unit plot, with the time
    // axis of 15 units ending at 321, inside the 324 height.
    EXPECT_EQ (view.getHeaderArea(), R (0, 0, 996, 28));
    EXPECT_EQ (view.getInputCaptionArea(), R (40, 32, 832, 18));
    EXPECT_EQ (view.getInputPlotArea(), R (40, 50, 832, 116));
    EXPECT_EQ (view.getOutputCaptionArea(), R (40, 172, 832, 18));
    EXPECT_EQ (view.getOutputPlotArea(), R (40, 190, 832, 116));
    EXPECT_EQ (view.getTimeAxisArea(), R (40, 306, 832, 15));
}

// Very small sizes shrink the parts in order and never give negative sizes.
TEST_F (ScopeViewLayout, ShrinksWithoutNegativeSizes)
{
    // A narrow width, two short heights and an empty view; each rectangle must stay non-negative
    // and end within the height, allowing 0.001 for float rounding.
    for (const auto& [w, h] :
        { std::pair { 100, 324 }, std::pair { 996, 40 }, std::pair { 996, 20 }, std::pair { 0, 0 } })
    {
        view.setSize (w, h);
        for (const auto& r : { view.getHeaderArea(), view.getInputCaptionArea(), view.getInputPlotArea(),
                 view.getOutputCaptionArea(), view.getOutputPlotArea(), view.getTimeAxisArea() })
        {
            EXPECT_GE (r.getWidth(), 0.0f) << w << " x " << h;
            EXPECT_GE (r.getHeight(), 0.0f) << w << " x " << h;
            EXPECT_LE (r.getBottom(), (float) h + 0.001f) << w << " x " << h;
        }
    }
}

// One column per physical pixel of the plot width, rebuilt when the pixel density changes by more than 0.01.
TEST_F (ScopeViewModel, OneColumnPerPhysicalPixel)
{
    view.setData (sungLine (false), 1);
    // 832 columns equal the plot width at scale 1, the density assumed before the first paint
    // gives one.
    EXPECT_EQ (view.getColumns().belowFloor.size(), 832u) << "before any paint: scale 1";

    struct Step
    {
        float scale;
        std::size_t columns;
    };
    // 2.005 differs from 2 by less than 0.01, so the 1664 columns stay; 1.25 gives 1.25 x 832 =
    // 1040.
    const Step steps[] = { { 2.0f, 1664u }, { 2.005f, 1664u }, { 1.25f, 1040u }, { 1.0f, 832u } };
    for (const auto& step : steps)
    {
        render (step.scale);
        EXPECT_EQ (view.getColumns().belowFloor.size(), step.columns) << "scale " << step.scale;
        EXPECT_EQ (view.getColumns().hasOutput.size(), step.columns) << "scale " << step.scale;
    }
}

TEST_F (ScopeViewModel, ZeroWidthPlotStillHasOneColumn)
{
    view.setData (sungLine (false), 1);
    // At width 100 the plot width comes out at 0, and the column count still stays at one.
    view.setSize (100, faceplateHeight);
    EXPECT_EQ (view.getInputPlotArea().getWidth(), 0.0f);
    EXPECT_EQ (view.getColumns().belowFloor.size(), 1u);
    EXPECT_FALSE (render().image.isNull()) << "paints without a plot";
}

TEST_F (ScopeViewModel, NullDataMeansNoAudioWhateverTheMode)
{
    view.setData (sungLine (false), 1);
    // Null data resets the mode to 0 even though the call passes 1.
    view.setData (nullptr, 1);
    EXPECT_EQ (view.mode, 0);
    EXPECT_EQ (view.getData(), nullptr);
    // The statistics fall back to the no-window values: no windows and a median of -120.
    EXPECT_EQ (view.getStats().windowCount, 0);
    EXPECT_EQ (view.getStats().inputMedian, -120.0);

    const auto rendering = render();
    EXPECT_NE (find (rendering, "NO AUDIO YET"), nullptr);
    EXPECT_NE (find (rendering, "Play the track: INPUT and OUTPUT show the last 8 s."), nullptr);
    EXPECT_NE (find (rendering, "With the transport stopped, every knob move re-renders them (PREVIEW)."), nullptr);
    snapshot ("no-audio");
}

TEST_F (ScopeViewModel, DataBringsItsStatistics)
{
    view.setData (sungLine (false), 1);
    EXPECT_EQ (view.mode, 1);
    const auto& stats = view.getStats();
    EXPECT_GE (stats.windowCount, 3);
    // The input phrases range from -26 to -14 while the output ones all centre on -18, so the
    // output spread must be the smaller one.
    EXPECT_GT (stats.inputSpread, stats.outputSpread) << "the engine evened the phrases out";
    EXPECT_NEAR (stats.outputMedian, -18.0, 1.0);

    const auto rendering = render();
    EXPECT_EQ (find (rendering, "NO AUDIO YET"), nullptr);
    EXPECT_EQ (find (rendering, "Play the track: INPUT and OUTPUT show the last 8 s."), nullptr);
    EXPECT_NE (find (rendering, "LIVE"), nullptr);
}

// The grid, axes and sheen are painted once per size and pixel density, not on every frame.
TEST_F (ScopeViewModel, BackgroundIsRenderedOncePerSizeAndScale)
{
    view.setData (sungLine (false), 1);
    struct Step
    {
        const char* what;
        float scale;
        int size;
        int renders;
    };
    // Render counts per step: 1.01 stays within the 0.01 tolerance of 1.0; 1.5 renders again, and
    // returning to 1.0 renders a third time, so only the latest size and density are kept; a
    // resize to 900 renders once more.
    const Step steps[] = {
        { "first paint", 1.0f, faceplateWidth, 1 },
        { "same again", 1.0f, faceplateWidth, 1 },
        { "moved by 0.01", 1.01f, faceplateWidth, 1 },
        { "another scale", 1.5f, faceplateWidth, 2 },
        { "back again", 1.0f, faceplateWidth, 3 },
        { "a resize", 1.0f, 900, 4 },
        { "and paint again", 1.0f, 900, 4 },
    };
    for (const auto& step : steps)
    {
        view.setSize (step.size, faceplateHeight);
        render (step.scale);
        EXPECT_EQ (view.getBackgroundRenderCount(), step.renders) << step.what;
    }

    // Switching to preview data in mode 2 must not re-render the background: the count stays at 4.
    view.setData (sungLine (true), 2);
    render (1.0f);
    EXPECT_EQ (view.getBackgroundRenderCount(), 4) << "new data keeps the background";
}

TEST_F (ScopeViewHeader, StateWordPerMode)
{
    struct Case
    {
        int mode;
        bool learning;
        const char* word; // null: no word
    };
    // The learning word replaces the state word in modes 1 and 3; an unknown mode such as 7 shows
    // no state word at all.
    const Case cases[] = {
        { 0, false, "NO AUDIO YET" },
        { 1, false, "LIVE" },
        { 2, false, "PREVIEW" },
        { 3, false, "STOPPED" },
        { 3, true, "LEARNING" },
        { 1, true, "LEARNING" },
        { 7, false, nullptr },
    };
    const juce::StringArray words { "NO AUDIO YET", "LIVE", "PREVIEW", "STOPPED", "LEARNING" };

    for (const auto& c : cases)
    {
        // Mode 0 gets null data; modes 2 gets preview data, every other mode live data, and the
        // mode is then overwritten directly so that 3 and 7 can be reached.
        view.setData (c.mode == 0 ? nullptr : sungLine (c.mode == 2), c.mode == 0 ? 0 : 1);
        view.mode = c.mode;
        view.learn.active = c.learning;
        const auto rendering = render();

        for (const auto& word : words)
            EXPECT_EQ (count (rendering, word), word == juce::String (c.word) ? 1 : 0)
                << "mode " << c.mode << ", " << word;

        if (c.word != nullptr)
        {
            const auto* drawn = find (rendering, c.word);
            EXPECT_TRUE (view.getHeaderArea().contains (drawn->box.getCentre())) << c.word;
            // The word's left edge lies 26 units in: the 12-unit header margin plus 14 for the
            // lamp.
            EXPECT_NEAR (drawn->box.getX(), 12.0f + 14.0f, 0.01f) << "after the lamp";
        }
    }
}

TEST_F (ScopeViewHeader, GainAndLatency)
{
    view.setData (sungLine (false), 1);
    view.gainDb = -3.26f;
    view.latencyMs = 15.7;
    auto rendering = render();
    // -3.26 dB rounds to one decimal as 3.3 behind the minus sign.
    EXPECT_NE (find (rendering, minus + "3.3 dB"), nullptr);
    EXPECT_NE (find (rendering, "15.7 ms"), nullptr);
    const auto* latency = find (rendering, "15.7 ms");
    // The latency text ends at 984, the same 12-unit margin on the right.
    EXPECT_NEAR (latency->box.getRight(), (float) faceplateWidth - 12.0f, 0.01f) << "right-aligned in the header";

    view.bypassed = true;
    rendering = render();
    // Once bypassed, the gain number is replaced by an en dash.
    EXPECT_NE (find (rendering, enDash), nullptr) << "bypassed: the gain reads a dash";
    EXPECT_EQ (find (rendering, minus + "3.3 dB"), nullptr);
}

TEST_F (ScopeViewHeader, EvennessRowNeedsThreeWindowsAndRoom)
{
    view.setData (sungLine (false), 1);
    ASSERT_GE (view.getStats().windowCount, 3);
    auto rendering = render();
    const auto& stats = view.getStats();
    EXPECT_NE (find (rendering, "EVENNESS " + plusMinus + "1.5 dB"), nullptr);
    EXPECT_NE (find (rendering, "IN"), nullptr);
    EXPECT_NE (find (rendering, "OUT"), nullptr);
    EXPECT_NE (find (rendering, "SPREAD"), nullptr);
    // The percentage is the share of windows near the median, rounded: for example 9 of 12 windows
    // shows as 75 %.
    EXPECT_NE (
        find (rendering, juce::String (juce::roundToInt (100.0 * stats.outputNearMedian / stats.windowCount)) + " %"),
        nullptr);
    EXPECT_NE (find (rendering, juce::String (stats.outputSpread, 1) + " dB"), nullptr);

    // Too narrow for the row: it disappears entirely, the state and the gain stay.
    view.setSize (560, faceplateHeight);
    rendering = render();
    for (const auto& text : rendering.texts)
        EXPECT_FALSE (
            text.text.startsWith ("EVENNESS") || text.text == "IN" || text.text == "OUT" || text.text == "SPREAD")
            << text.text;
    EXPECT_NE (find (rendering, "LIVE"), nullptr);
    EXPECT_NE (find (rendering, "LATENCY"), nullptr);

    // Fewer than three windows: the dash and the hint; three are enough.
    view.setSize (faceplateWidth, faceplateHeight);
    struct Case
    {
        int visibleFrames, windows;
        bool row;
    };
    // With 800 visible frames the windows run from 7264 to 8048: 7264 to 7664 is all voice, 7464
    // to 7864 has 236 voiced frames, 59 %, under the 60 % needed, so one window. 1000 frames start
    // at 7064 and add one full-voice window, two in all; 1100 frames start at 6964 and give three
    // windows with at least 60 % voice.
    for (const auto& c : { Case { 800, 1, false }, Case { 1000, 2, false }, Case { 1100, 3, true } })
    {
        auto few = std::make_shared<ScopeData> (*sungLine (false));
        few->visibleFrames = c.visibleFrames; // the last phrase and the end of the one before
        view.setData (few, 1);
        ASSERT_EQ (view.getStats().windowCount, c.windows) << c.visibleFrames << " frames";
        rendering = render();
        EXPECT_EQ (find (rendering, enDash + "  play a few phrases") != nullptr, ! c.row) << c.windows << " windows";
        EXPECT_EQ (find (rendering, "SPREAD") != nullptr, c.row) << c.windows << " windows";
    }
}

TEST_F (ScopeViewHeader, LearnProgressReplacesTheEvennessRow)
{
    view.setData (sungLine (false), 3);
    // Learning is active in mode 3; the header shows 12.3 of 30 s and 8.0 s of voice in place of
    // the evenness row.
    view.learn = { true, 12.34, 8.0, 30.0, {} };
    view.clock = 0.5;
    const auto rendering = render();
    EXPECT_NE (
        find (rendering, "12.3 / 30 s   " + middleDot + "   VOICE 8.0 s   " + middleDot + "   PRESS STOP TO FINISH"),
        nullptr);
    EXPECT_EQ (find (rendering, "EVENNESS " + plusMinus + "1.5 dB"), nullptr);
    snapshot ("learning");
}

// The lane picture is kept between frames and only moved and patched while the history scrolls; what
// it shows must be what a view painting the same data afresh shows, pixel for pixel.
TEST_F (ScopeViewLanes, ScrolledPictureMatchesAFreshOne)
{
    struct Case
    {
        const char* what;
        float scale;
        int steps, framesPerStep;
        bool changeTarget;
    };
    // Cases scroll forwards in small and sub-column steps, by nearly the whole width in one step,
    // backwards, and with the target moving each step, at 1x and 2x.
    const Case cases[] = {
        { "frames of a playing track, 1x", 1.0f, 12, 32, false },
        { "frames of a playing track, 2x", 2.0f, 12, 32, false },
        { "less than a column", 2.0f, 3, 3, false },
        { "nearly the whole width", 1.0f, 1, 7900, false },
        { "the history moved back", 1.0f, 1, -500, false },
        { "the target moved", 2.0f, 2, 32, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopeView kept;
        kept.setSize (faceplateWidth, faceplateHeight);
        kept.setData (sungLine (false, 16, 4000), 1);
        test::renderComponent (kept, c.scale);
        const auto drawnAtFirst = kept.getLaneColumnsDrawn();

        // Every case starts from the history shifted 4000 frames on, matching the first setData of
        // `kept`.
        auto later = 4000;
        for (int step = 0; step < c.steps; ++step)
        {
            later += c.framesPerStep;
            // The unprocessed tail varies 16, 17, 18 with the step, so the end of the output moves
            // while the history scrolls.
            kept.setData (sungLine (false, 16 + step % 3, later), 1);
            if (c.changeTarget)
                kept.settings.target -= 1.0;
            test::renderComponent (kept, c.scale);
        }

        ScopeView fresh;
        fresh.setSize (faceplateWidth, faceplateHeight);
        fresh.settings = kept.settings;
        // The fresh view gets the data of the last step, with the same unprocessed tail, and the
        // settings of `kept` including any target moves.
        fresh.setData (sungLine (false, 16 + (c.steps - 1) % 3, later), 1);

        const auto a = test::renderComponent (kept, c.scale).image, b = test::renderComponent (fresh, c.scale).image;
        ASSERT_EQ (a.getBounds(), b.getBounds());
        // A stroke's outline is computed from absolute coordinates, so a line moved by whole pixels
        // rounds its edges a little apart from one drawn there afresh: a step or two of 255 at a few
        // of its pixels (a fresh full repaint did the same from frame to frame). Nothing else may move.
        auto differing = 0, largest = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                const auto step = juce::jmax (std::abs (p.getRed() - q.getRed()),
                    std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()));
                largest = juce::jmax (largest, step);
                differing += step > 0 ? 1 : 0;
            }
        // Largest allowed channel difference is 2 of 255, and fewer than one pixel in 1000 may
        // differ: at 1x that is under 322 of the 996 x 324 pixels.
        EXPECT_LE (largest, 2);
        EXPECT_LT (differing, a.getWidth() * a.getHeight() / 1000);

        // The work check applies only to small forward scrolls with a fixed target: over 12 steps,
        // fewer than 3 times the columns of the first paint may be drawn in all.
        if (c.framesPerStep > 0 && c.framesPerStep < 100 && ! c.changeTarget)
        {
            EXPECT_LT (kept.getLaneColumnsDrawn() - drawnAtFirst, c.steps * drawnAtFirst / 4)
                << "a scrolled frame draws only what changed";
        }
    }
}

TEST_F (ScopeViewCaptions, MarksAppearOnlyInTheOutputLane)
{
    view.setData (sungLine (false), 1);
    // Input trim -2 and output trim +1.5 each show in their own lane caption; the other marks must
    // all land in the output caption.
    view.settings.input = -2.0;
    view.settings.output = 1.5;
    view.settings.mix = 0.5;
    view.settings.character = 0.3;
    // Character type 1 shows as TAPE.
    view.settings.characterType = 1;
    view.settings.delta = true;
    view.settings.bypass = true;

    const auto rendering = render();
    EXPECT_NE (find (rendering, "TRIM " + minus + "2.0 dB"), nullptr);
    EXPECT_NE (find (rendering, "TRIM +1.5 dB"), nullptr);
    for (const auto* mark : { "MIX 50 %", "TAPE 30 %", "DELTA", "BYPASSED" })
    {
        ASSERT_EQ (count (rendering, mark), 1) << mark;
        EXPECT_TRUE (view.getOutputCaptionArea().contains (find (rendering, mark)->box.getCentre())) << mark;
    }
    EXPECT_TRUE (view.getInputCaptionArea().contains (find (rendering, "UNDER FLOOR: NOT LIFTED")->box.getCentre()));
    EXPECT_EQ (count (rendering, "PHRASE LOUDNESS"), 2) << "both lanes";
    snapshot ("live");
}

TEST_F (ScopeViewCaptions, MarksNeedMoreThanTheirThresholds)
{
    struct Case
    {
        double mix, character;
        int type;
        const char* expected; // null: no mark
    };
    // Mix shows once it is below 0.999, and 0.998 still reads 100 % after rounding; character
    // shows from 0.001, reading 0 %. Type 2 shows IRON, and type 9 shows TUBE as type 0 does.
    const Case cases[] = {
        { 0.999, 0.0, 0, nullptr },
        { 0.998, 0.0, 0, "MIX 100 %" },
        { 1.0, 0.0005, 0, nullptr },
        { 1.0, 0.001, 0, "TUBE 0 %" },
        { 1.0, 0.5, 2, "IRON 50 %" },
        { 1.0, 0.25, 9, "TUBE 25 %" },
    };
    view.setData (sungLine (false), 1);
    for (const auto& c : cases)
    {
        view.settings.mix = c.mix;
        view.settings.character = c.character;
        view.settings.characterType = c.type;
        const auto rendering = render();
        int marks = 0;
        for (const auto& text : rendering.texts)
            marks += text.text.startsWith ("MIX ") || text.text.startsWith ("TUBE ") || text.text.startsWith ("TAPE ")
                             || text.text.startsWith ("IRON ")
                         ? 1
                         : 0;
        EXPECT_EQ (marks, c.expected != nullptr ? 1 : 0) << c.mix << ", " << c.character;
        if (c.expected != nullptr)
        {
            EXPECT_NE (find (rendering, c.expected), nullptr) << c.expected;
        }
    }
}

// The line drawn and labelled as the target is the level the engine steers to: in Pre-Comp that is
// the compressor's threshold plus 4/3 of the wanted gain reduction, not the Target knob.
TEST_F (ScopeViewLanes, ReferenceIsTheLevelTheEngineSteersTo)
{
    view.setData (sungLine (false), 1);
    view.settings.target = -14.0;
    view.settings.mode = true;
    view.settings.compThreshold = -30.0;
    view.settings.compTargetGR = 6.0;
    // Threshold -30 plus 4/3 of 6 dB gain reduction gives -30 + 8 = -22.
    ASSERT_DOUBLE_EQ (view.settings.referenceLevel(), -22.0);

    const auto rendering = render();
    EXPECT_EQ (count (rendering, minus + "22.0 LUFS"), 2) << "one TARGET label per lane";
    EXPECT_EQ (find (rendering, minus + "14.0 LUFS"), nullptr);

    // The input lane's TARGET label sits at the reference's height (nothing else is near it).
    const auto r = view.getInputPlotArea();
    // Both the label and the line use the lane's level mapping, so the label centre must lie
    // within 2 units of the mapped height.
    const auto expectedY = laneUpperY (r, -22.0f);
    bool found = false;
    for (const auto& text : rendering.texts)
        if (text.text == "TARGET" && r.getY() <= text.box.getCentreY() && text.box.getCentreY() <= r.getBottom())
        {
            EXPECT_NEAR (text.box.getCentreY(), expectedY, 2.0f);
            found = true;
        }
    EXPECT_TRUE (found);
}

TEST_F (ScopeViewLanes, FloorBelowTheScaleShowsATriangle)
{
    view.setData (sungLine (false), 1);
    // -50 lies within the lane scale and is written with its unit.
    view.settings.floor = -50.0;
    auto rendering = render();
    EXPECT_NE (find (rendering, minus + "50.0 dBFS"), nullptr);

    // -70 is below the -60 bottom of the lane scale, so only the number is written and the
    // triangle is painted; the text scan rejects a written glyph.
    view.settings.floor = -70.0;
    rendering = render();
    EXPECT_NE (find (rendering, minus + "70.0"), nullptr) << "the triangle is drawn, not written";
    for (const auto& text : rendering.texts)
        EXPECT_FALSE (text.text.containsChar ((juce::juce_wchar) 0x25bc)) << text.text;
    snapshot ("floor-below-scale");
}

TEST_F (ScopeViewLanes, SideLabelsKeepApart)
{
    view.setData (sungLine (false), 1);
    // Only the side labels right of the output plot and within its height are collected, three of
    // them.
    view.settings.range = 0.5; // RANGE lands next to GAIN at 0 dB
    const auto rendering = render();
    std::vector<float> ys;
    const auto r = view.getOutputPlotArea();
    for (const auto& text : rendering.texts)
        if ((text.text == "RANGE" || text.text == "GAIN" || text.text == "TARGET") && text.box.getX() > r.getRight())
            if (r.getY() <= text.box.getCentreY() && text.box.getCentreY() <= r.getBottom())
                ys.push_back (text.box.getCentreY());
    ASSERT_EQ (ys.size(), 3u);
    std::sort (ys.begin(), ys.end());
    // After sorting, neighbouring labels must be at least labelSpacing apart and the lowest must
    // stay 6 units above the lane bottom.
    EXPECT_GE (ys[1] - ys[0], labelSpacing - 0.01f);
    EXPECT_GE (ys[2] - ys[1], labelSpacing - 0.01f);
    EXPECT_LE (ys[2], r.getBottom() - 6.0f + 0.01f);
}

// In live data the newest frames have no output yet (the engine's latency): the output lane stops
// where the output does, the input lane goes on.
TEST_F (ScopeViewLanes, OutputStopsWhereTheProcessedFramesEnd)
{
    // 4000 unprocessed frames leave output only up to frame 4064.
    view.setData (sungLine (false, 4000), 1);
    const auto image = render().image;
    const auto brightness = [&] (float x, juce::Rectangle<float> lane)
    { return image.getPixelAt (juce::roundToInt (x), juce::roundToInt (lane.getCentreY() + 4.0f)).getBrightness(); };

    // A second before the newest frame: a phrase at -19 LUFS in the input (frames 7000..7699 are voiced).
    const auto voicedX =
        view.getInputPlotArea().getX() + view.getInputPlotArea().getWidth() * (7300.0f - 64.0f) / 8000.0f;
    EXPECT_GT (brightness (voicedX, view.getInputPlotArea()), 0.4f) << "input envelope";
    EXPECT_LT (brightness (voicedX, view.getOutputPlotArea()), 0.25f) << "no output envelope yet";

    // Frame 3300 is voiced, in the -19 phrase, and lies before frame 4064, so the output lane
    // shows its envelope.
    const auto earlierX =
        view.getInputPlotArea().getX() + view.getInputPlotArea().getWidth() * (3300.0f - 64.0f) / 8000.0f;
    EXPECT_GT (brightness (earlierX, view.getOutputPlotArea()), 0.4f) << "processed output envelope";
}

TEST_F (ScopeViewOverlays, LearnReportSplitsAtTheArrow)
{
    struct Case
    {
        juce::String message;
        std::vector<juce::String> lines;
    };
    // The message splits only at its first arrow and not when it begins with one; surrounding
    // spaces are dropped, and only the first line gets the LEARN prefix.
    const Case cases[] = {
        { "Target -18.0 LUFS  ->  Floor -52.0 dBFS", { "LEARN: Target -18.0 LUFS", "Floor -52.0 dBFS" } },
        { "Not enough voice", { "LEARN: Not enough voice" } },
        { "-> starts with it", { "LEARN: -> starts with it" } },
        { "a->b->c", { "LEARN: a", "b->c" } },
    };
    view.setData (sungLine (false), 3);
    view.messageAlpha = 1.0f;
    for (const auto& c : cases)
    {
        view.learn.message = c.message;
        const auto rendering = render();
        for (const auto& line : c.lines)
        {
            const auto* drawn = find (rendering, line);
            ASSERT_NE (drawn, nullptr) << line;
            EXPECT_TRUE (view.getOutputPlotArea().contains (drawn->box.getCentre())) << line;
        }
        int learnLines = 0;
        for (const auto& text : rendering.texts)
            learnLines += text.text.startsWith ("LEARN: ") ? 1 : 0;
        EXPECT_EQ (learnLines, 1) << c.message;
    }
    view.learn.message = cases[0].message;
    snapshot ("report");

    // At this alpha the report is no longer drawn.
    view.messageAlpha = 0.01f; // faded out
    EXPECT_EQ (count (render(), "LEARN: Target -18.0 LUFS"), 0);
}

// With nothing to show, the two help lines stand clear: no grid, frame, centre, time or dashed line of
// the lanes runs through a letter. The lines are bluer than the lanes' ground or red; the text and its
// edges over the ground are warm grey.
TEST_F (ScopeViewOverlays, HelpLinesStandClearOfEveryLine)
{
    // No data was set, so the view shows the two help lines.
    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto rendering = render (scale);
        const auto& image = rendering.image;
        int helpLines = 0;

        for (const auto& text : rendering.texts)
        {
            if (! text.text.startsWith ("Play the track") && ! text.text.startsWith ("With the transport"))
                continue;

            ++helpLines;
            EXPECT_TRUE (text.fits) << text.text;
            // The text box in physical pixels, clipped to the image, is scanned for any pixel of a
            // line.
            const auto box = text.deviceBox.getSmallestIntegerContainer().getIntersection (image.getBounds());
            ASSERT_FALSE (box.isEmpty());
            int crossed = 0;

            for (int y = box.getY(); y < box.getBottom(); ++y)
                for (int x = box.getX(); x < box.getRight(); ++x)
                {
                    const auto p = image.getPixelAt (x, y);
                    const int red = p.getRed(), green = p.getGreen(), blue = p.getBlue();
                    // A pixel counts as crossed if it is noticeably bluer than red or redder than
                    // green; the warm grey text and its edges pass neither test.
                    crossed += (blue - red > 8 || red - green > 12) ? 1 : 0;
                }

            EXPECT_EQ (crossed, 0) << "\"" << text.text << "\" at scale " << scale;
        }

        EXPECT_EQ (helpLines, 2) << "scale " << scale;
    }
    snapshot ("help-lines");
}

// The gain scale of the output lane is 1.1 x RANGE, but never less than 20 dB: the dashed range lines
// show it, above 18.2 dB of range where the minimum no longer hides the factor too.
TEST_F (ScopeViewLanes, GainScaleIsElevenTenthsOfTheRangeAtLeastTwentyDecibels)
{
    // Taken at the faceplate size before any data is set; the dashed range lines are drawn without
    // data.
    const auto r = view.getOutputPlotArea();
    const auto x = juce::roundToInt (r.getX()) + 1; // on the first dash

    struct Case
    {
        double range;
        float scaleDb;
    };
    // The scale is the larger of 20 dB and 1.1 x RANGE: 18 gives 19.8 and stays at 20, 24 gives
    // 26.4 and 36 gives 39.6.
    const Case cases[] = { { 6.0, 20.0f }, { 12.0, 20.0f }, { 18.0, 20.0f }, { 24.0, 26.4f }, { 36.0, 39.6f } };

    for (const auto& c : cases)
    {
        view.settings.range = c.range;
        const auto image = render().image;
        // For RANGE 24 the lane centre 248 minus 56 x 24 / 26.4, about 50.9, puts the line near y
        // 197.
        const auto expectedY = r.getCentreY() - (r.getHeight() / 2.0f - 2.0f) * (float) c.range / c.scaleDb;

        // The upper dashed line: the topmost amber row of the lane at the first dash.
        int found = -1;
        for (int y = juce::roundToInt (r.getY()); y < juce::roundToInt (r.getCentreY()) && found < 0; ++y)
        {
            const auto p = image.getPixelAt (x, y);
            // The first row from the top where red exceeds blue by more than 60 is taken as the
            // dashed line.
            if ((int) p.getRed() - (int) p.getBlue() > 60)
                found = y;
        }

        EXPECT_NEAR ((float) found, expectedY, 0.75f) << "RANGE " << c.range;
    }
}

TEST_F (ScopeViewOverlays, PreviewAndStoppedSnapshots)
{
    view.setData (sungLine (true), 2);
    EXPECT_NE (find (render(), "PREVIEW"), nullptr);
    snapshot ("preview");

    view.setData (sungLine (false), 1);
    // Mode 3 is set directly after live data; the header then reads STOPPED.
    view.mode = 3;
    EXPECT_NE (find (render(), "STOPPED"), nullptr);
    snapshot ("stopped");
}
} // namespace qln::ui
