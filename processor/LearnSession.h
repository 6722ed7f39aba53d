#pragma once

#include "engine/LearnData.h"
#include "engine/LevelerEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace qln
{
/** LEARN: listens to the vocal the engine plays, analyses it and glides Target, Floor and Range to what
    it learned.

    While listening, every tick collects the analysis frames the engine appended since the last one
    (the engine appends frames only while the processor is live, so 30 s means 30 s of played vocal);
    after 30 s, or when the LEARN key ends it, LearnData::analyse proposes the three values, and a
    successful analysis moves the parameters there along a smoothstep curve over 1.2 s, each inside one
    host gesture. Whatever else sets values meanwhile (a preset, a slot, an undo step, a loaded state)
    wins: the glide stops where it stands.

    Threads: message thread for everything (the processor's timer, the LEARN key, the editor's reads),
    except stateLoaded(), which the host may call from its own thread. The engine's analysis ring is
    read by its write count first, as the ring's rule asks. */
class LearnSession
{
public:
    enum LearnState
    {
        learnIdle = 0,
        learnListening = 1, // collecting analysis frames while the processor is live
        learnGliding = 2    // moving Target, Floor and Range to the learned values
    };

    /** One parameter moved by the glide: plain values, from where it stood to the learned value. */
    struct LearnGlide
    {
        juce::RangedAudioParameter* parameter = nullptr;
        float from = 0.0f;
        float to = 0.0f;
    };

    static constexpr double learnGoalSeconds = 30.0; // of collected (played) audio
    static constexpr double glideSeconds = 1.2;
    static constexpr int learnReserveEntries = 40000; // above 30 s of 1 ms steps, so collecting never reallocates

    /** Reads `engine`'s analysis ring and moves `parameters`; both must outlive the session. */
    LearnSession (const LevelerEngine& engine, juce::AudioProcessorValueTreeState& parameters);

    /** [message thread] One timer tick at `nowSeconds`: collects while listening, glides while gliding. */
    void tick (double nowSeconds);

    /** [message thread] Starts listening when idle (else nothing): empty collection with room reserved,
        only analysis frames from now on count. */
    void startLearn();

    /** [message thread] Ends listening at `nowSeconds`: analyses what was collected, keeps the message
        and, when the analysis succeeded, starts the glide (one gesture per parameter). Does nothing
        unless listening. */
    void finishLearn (double nowSeconds);

    /** [message thread] Stops a running glide where it stands and ends its gestures. */
    void cancelLearnGlide();

    /** [any thread] A state was loaded, so a running glide must not overwrite it: cancelled at once on
        the message thread, else at the glide's next write or by a posted message, whichever comes first. */
    void stateLoaded();

    // [message thread] What the editor shows.
    int getLearnState() const noexcept { return learnState; }
    const LearnData& getLearnData() const noexcept { return learnData; }
    double getLearnVoicedSeconds() const noexcept { return learnVoicedSeconds; }
    double getLastLearnTime() const noexcept { return lastLearnTime; }
    const juce::String& getLearnMessage() const noexcept { return learnMessage; }
    const std::vector<LearnGlide>& getLearnGlide() const noexcept { return glide; }

private:
    void collectLearnFrames (double nowSeconds);
    void advanceGlide (double nowSeconds);
    bool stateLoadedDuringGlide() const noexcept;

    /** Runs the posted glide cancel of a state load on the message thread. */
    struct GlideCancelMessage : public juce::AsyncUpdater
    {
        explicit GlideCancelMessage (LearnSession& ownerToUse)
            : owner (ownerToUse)
        {
        }
        void handleAsyncUpdate() override; // a pending one is dropped when this goes, before the owner
        LearnSession& owner;
    };

    const LevelerEngine& engine;
    juce::AudioProcessorValueTreeState& parameters;

    LearnData learnData;
    int learnState = learnIdle;
    std::uint64_t learnReadPosition = 0; // number of the next analysis frame to collect
    double learnVoicedSeconds = 0.0;
    double lastLearnTime = -100.0; // of the last finishLearn, s: long ago, so no report shows
    juce::String learnMessage;
    std::vector<LearnGlide> glide;
    double glideStart = 0.0;

    // State loads counted, so a glide can tell that one happened since it started, even on another thread.
    std::atomic<std::uint32_t> stateLoadCount { 0 };
    std::uint32_t stateLoadsAtGlideStart = 0;
    GlideCancelMessage glideCancelMessage { *this };

    JUCE_DECLARE_NON_COPYABLE (LearnSession)
};
} // namespace qln
