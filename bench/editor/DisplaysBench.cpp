#include "editor/SpectrumAnalyser.h"
#include "editor/VuMeter.h"
#include "editor/ZoneView.h"
#include "processor/ParameterLayout.h"

#include "../../tests/processor/LayoutProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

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
} // namespace
