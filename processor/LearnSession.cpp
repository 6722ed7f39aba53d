#include "processor/LearnSession.h"

#include "engine/ScopeData.h"
#include "processor/ParameterLayout.h"

#include <algorithm>
#include <cmath>

namespace qln
{
namespace
{
constexpr double noiseQuantile = 0.05;      // the noise estimate: the 5 % point of the levels
constexpr float voicedAboveNoiseDb = 15.0f; // a step this far above the noise counts as voice
} // namespace

LearnSession::LearnSession (const LevelerEngine& engineToRead, juce::AudioProcessorValueTreeState& parametersToMove)
    : engine (engineToRead)
    , parameters (parametersToMove)
{
}

void LearnSession::tick (double nowSeconds)
{
    if (learnState == learnListening)
        collectLearnFrames (nowSeconds);
    else if (learnState == learnGliding)
        advanceGlide (nowSeconds);
}

void LearnSession::startLearn()
{
    if (learnState != learnIdle)
        return;

    learnData.levels.clear();
    learnData.loudness.clear();
    learnData.levels.reserve ((std::size_t) learnReserveEntries);
    learnData.loudness.reserve ((std::size_t) learnReserveEntries);
    learnData.elapsedSeconds = 0.0;
    learnVoicedSeconds = 0.0;
    learnReadPosition = engine.analysisRing().writeCount(); // only what is played from now on
    learnMessage = {};
    learnState = learnListening;
}

void LearnSession::collectLearnFrames (double nowSeconds)
{
    const auto& ring = engine.analysisRing();
    const auto writeCount = ring.writeCount(); // read once, before the frames it covers

    // A timer held up for longer than the ring lasts skips what was overwritten meanwhile.
    if (learnReadPosition + AnalysisRing::capacity < writeCount)
        learnReadPosition = writeCount - AnalysisRing::capacity;

    if (learnReadPosition < writeCount)
    {
        const auto secondsPerStep = engine.secondsPerControlStep();

        for (auto k = learnReadPosition; k < writeCount; ++k)
        {
            const auto frame = ring.frame (k);
            learnData.levels.push_back (frame.inputLevelDb);
            learnData.loudness.push_back (frame.inputBlockLoudness);
            learnData.elapsedSeconds += secondsPerStep;
        }

        learnData.secondsPerStep = secondsPerStep;
        learnReadPosition = writeCount;
    }

    if (learnData.levels.empty())
    {
        learnVoicedSeconds = 0.0;
    }
    else
    {
        const auto noise = quantile (learnData.levels, noiseQuantile);
        const auto voiced = std::count_if (learnData.levels.begin(), learnData.levels.end(),
            [noise] (float level) { return level > noise + voicedAboveNoiseDb; });
        learnVoicedSeconds = learnData.secondsPerStep * (double) voiced;
    }

    if (learnData.elapsedSeconds >= learnGoalSeconds)
        finishLearn (nowSeconds);
}

void LearnSession::finishLearn (double nowSeconds)
{
    if (learnState != learnListening)
        return;

    const auto result = learnData.analyse();
    learnMessage = result.message;
    lastLearnTime = nowSeconds;
    learnState = learnIdle;

    if (! result.ok)
        return;

    glide.clear();

    const std::pair<const char*, float> learned[] = { { parameterIds::target, result.target },
        { parameterIds::floor, result.floor }, { parameterIds::range, result.range } };

    for (const auto& [identifier, value] : learned)
    {
        auto* parameter = parameters.getParameter (identifier);

        if (parameter == nullptr || ! std::isfinite (value))
            continue;

        parameter->beginChangeGesture();
        const auto& range = parameter->getNormalisableRange();
        const auto from =
            range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue())));
        glide.push_back ({ parameter, from, value });
    }

    glideStart = nowSeconds;
    stateLoadsAtGlideStart = stateLoadCount.load (std::memory_order_acquire);
    learnState = learnGliding;
}

void LearnSession::advanceGlide (double nowSeconds)
{
    const auto elapsed = (nowSeconds - glideStart) / glideSeconds;
    const auto t = std::isfinite (elapsed) ? juce::jlimit (0.0, 1.0, elapsed) : 1.0;
    const auto s = (3.0 - 2.0 * t) * t * t; // smoothstep: starts and ends at rest

    // By index, and checked before every write: a host may load a state from another thread meanwhile,
    // or react to a write by cancelling the glide on this thread.
    for (std::size_t i = 0; i < glide.size(); ++i)
    {
        if (stateLoadedDuringGlide())
        {
            cancelLearnGlide();
            return;
        }

        const auto& entry = glide[i];
        const auto& range = entry.parameter->getNormalisableRange();
        const auto value = (float) (entry.from + (entry.to - entry.from) * s);
        entry.parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
    }

    if (t >= 1.0)
        cancelLearnGlide(); // arrived: stopping where it stands is the end
}

void LearnSession::cancelLearnGlide()
{
    if (learnState != learnGliding)
        return;

    // Taken out first, so a host reacting to the gesture's end finds no glide left to cancel.
    auto ended = std::move (glide);
    glide.clear();
    learnState = learnIdle;

    for (const auto& entry : ended)
        entry.parameter->endChangeGesture();
}

void LearnSession::stateLoaded()
{
    stateLoadCount.fetch_add (1, std::memory_order_acq_rel);

    if (juce::MessageManager::existsAndIsCurrentThread())
        cancelLearnGlide();
    else
        glideCancelMessage.triggerAsyncUpdate();
}

bool LearnSession::stateLoadedDuringGlide() const noexcept
{
    return stateLoadCount.load (std::memory_order_acquire) != stateLoadsAtGlideStart;
}

void LearnSession::GlideCancelMessage::handleAsyncUpdate()
{
    if (owner.learnState == learnGliding && owner.stateLoadedDuringGlide())
        owner.cancelLearnGlide();
}
} // namespace qln
