#include "editor/ScopeView.h"
#include "editor/SpectrumAnalyser.h"
#include "editor/VuMeter.h"
#include "editor/ZoneView.h"
#include "engine/LevelerEngine.h"
#include "processor/ParameterLayout.h"

#include "../../tests/processor/LayoutProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{
// The editor's frame budget is 16 ms, and the displays share it with the faceplate and the scope: the
// spectrum step runs every second frame (about 31 a second), the needle and lamp repaints every frame.
// Items are steps or paints; "items_per_second" divided by 31 (spectrum) or 62 (paints) is the headroom.

void SpectrumStep (benchmark::State& state)
{
    qln::SpectrumAnalyser analyser;
    analyser.prepare ((double) state.range (0));
    std::mt19937 generator (7);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
    for (auto& x : analyser.input)
        x = noise (generator);

    for (auto _ : state)
    {
        analyser.process (true, 0.032);
        benchmark::DoNotOptimize (analyser.displayLevels.data());
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (SpectrumStep)->Arg (48000)->Arg (96000)->Arg (192000);

/** The smallest processor holding the real parameters, for the zone view's attachments. */
using ParameterHolder = qln::test::LayoutProcessor;

/** One repaint of `component` at `scale` into an image of its size, as the screen would (the cached
    layers are made by the first paint, before the timing). */
template <typename Component>
void paintFrames (benchmark::State& state, Component& component, float scale)
{
    juce::Image target (juce::Image::ARGB, juce::roundToInt (component.getWidth() * scale),
        juce::roundToInt (component.getHeight() * scale), true);
    const auto paintOnce = [&]
    {
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paintEntireComponent (g, true);
    };
    paintOnce();

    for (auto _ : state)
        paintOnce();
    state.SetItemsProcessed (state.iterations());
}

void ZoneViewFrame (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ParameterHolder holder;
    qln::ui::ZoneView view (*holder.parameters.getParameter (qln::parameterIds::zoneLow),
        *holder.parameters.getParameter (qln::parameterIds::zoneHigh));
    view.setSize (690, 82);
    view.zoneEnabled = true;
    view.holdBackDb = 3.0f;

    qln::SpectrumAnalyser analyser;
    analyser.prepare (48000.0);
    for (int b = 0; b < qln::SpectrumAnalyser::bandCount; ++b)
        analyser.displayLevels[(std::size_t) b] = analyser.averageDb[(std::size_t) b] = -40.0 - 0.2 * b;
    analyser.hasAverage = true;
    analyser.topDb = -24.0;
    view.analyser = &analyser;

    paintFrames (state, view, (float) state.range (0));
}
BENCHMARK (ZoneViewFrame)->Arg (1)->Arg (2);

void VuMeterFrame (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    qln::ui::VuMeter meter;
    meter.setSize (340, 190);
    meter.needlePosition = 0.62;
    paintFrames (state, meter, (float) state.range (0));
}
BENCHMARK (VuMeterFrame)->Arg (1)->Arg (2);

/** The live history as the editor sees it while audio plays: a voice-like tone in phrases of 1.6 s at
    four levels through the engine at defaults; each step plays the 32 ms between two scope frames and
    takes the newest 8 s from the analysis ring, as the editor does every second frame. */
class LiveHistory
{
public:
    LiveHistory()
    {
        engine->prepare (rate);
        play (9.0);
    }

    void play (double seconds)
    {
        for (auto end = position + (std::int64_t) (seconds * rate); position < end; position += block)
        {
            for (int i = 0; i < block; ++i)
            {
                const auto t = (double) (position + i) / rate;
                phase += juce::MathConstants<double>::twoPi * 220.0 * (1.0 + 0.01 * std::sin (6.0 * t)) / rate;
                const auto voice = 0.6 * std::sin (phase) + 0.3 * std::sin (2.0 * phase) + 0.1 * std::sin (3.0 * phase);
                const auto level = std::pow (10.0, levelsDb[(int) (t / 2.0) % 4] / 20.0);
                left[(std::size_t) i] = right[(std::size_t) i] =
                    (float) (std::fmod (t, 2.0) < 1.6 ? level * voice : room (generator));
            }
            float* channels[] = { left.data(), right.data() };
            engine->process (channels, 2, block);
        }
    }

    std::shared_ptr<qln::ScopeData> snapshot() const
    {
        const auto blockSize = engine->inputDetector().blockSize();
        const auto secondsPerFrame = (double) blockSize / rate;
        const auto visible = (int) std::lround (8.0 / secondsPerFrame);
        auto data = std::make_shared<qln::ScopeData>();
        qln::makeScopeData (
            *data, engine->analysisRing(), visible + 64, engine->latencySamples() / blockSize, secondsPerFrame);
        data->visibleFrames = visible;
        return data;
    }

private:
    static constexpr double rate = 44100.0;
    static constexpr int block = 64;
    static constexpr double levelsDb[] = { -20.0, -12.0, -26.0, -16.0 };
    std::unique_ptr<qln::LevelerEngine> engine = std::make_unique<qln::LevelerEngine>();
    std::vector<float> left = std::vector<float> (block), right = std::vector<float> (block);
    std::mt19937 generator { 5 };
    std::uniform_real_distribution<double> room { -3.0e-4, 3.0e-4 };
    double phase = 0.0;
    std::int64_t position = 0;
};

/** What the scope costs every second frame while audio plays: 32 ms more history (columns and statistics
    rebuilt) and the repaint of the whole view at 1x or 2x, as the screen would paint it. The engine's
    32 ms of audio is timed apart and taken out. */
void ScopeViewFrame (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    qln::ui::ScopeView view;
    view.setSize (996, 324);
    LiveHistory history;
    const auto scale = (float) state.range (0);

    juce::Image target (juce::Image::ARGB, juce::roundToInt (996 * scale), juce::roundToInt (324 * scale), true);
    const auto frame = [&]
    {
        view.setData (history.snapshot(), 1);
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        view.paintEntireComponent (g, true);
    };
    frame();

    for (auto _ : state)
    {
        state.PauseTiming();
        history.play (0.032);
        state.ResumeTiming();
        frame();
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (ScopeViewFrame)->Arg (1)->Arg (2);
} // namespace
