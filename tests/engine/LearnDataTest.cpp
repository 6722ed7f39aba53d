#include "engine/LearnData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace qln
{
namespace
{
constexpr float noiseLevelDb = -80.0f, voiceLevelDb = -30.0f;
constexpr float silentLoudness = -120.0f;

/** Builds the steps LEARN collects, run by run, in time order (1 ms steps). */
struct Take
{
    LearnData data;

    Take& add (int steps, float levelDb, float loudness)
    {
        data.levels.insert (data.levels.end(), (std::size_t) steps, levelDb);
        data.loudness.insert (data.loudness.end(), (std::size_t) steps, loudness);
        data.elapsedSeconds = (double) data.levels.size() * data.secondsPerStep;
        return *this;
    }
    Take& noise (int steps) { return add (steps, noiseLevelDb, silentLoudness); }
    Take& voice (int steps, float loudness) { return add (steps, voiceLevelDb, loudness); }

    /** Voiced and silent steps taking turns: half voiced is too little for any phrase window. */
    Take& alternating (int steps)
    {
        for (int i = 0; i < steps; ++i)
            i % 2 == 0 ? voice (1, -20.0f) : noise (1);
        return *this;
    }
};

/** One second of noise, then three 2 s stretches of voice at low, median and high phrase loudness.
    The phrase windows (0.4 s every 0.1 s) inside each stretch outnumber those across its edges, so
    the 5, 50 and 95 % points of the phrases are exactly the three loudnesses. */
LearnData phrasesAt (float low, float median, float high)
{
    return Take().noise (1000).voice (2000, low).voice (2000, median).voice (2000, high).data;
}

juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
} // namespace

TEST (LearnData, FailureMessages)
{
    struct Case
    {
        const char* what;
        LearnData data;
        const char* message;
        std::optional<float> floor, noise;
    };
    const Case cases[] = {
        { "99 steps", Take().noise (99).data, "Nothing heard - play the vocal while LEARN is on.", {}, {} },
        { "steady level", Take().noise (100).data, "Only 0.0 s of voice - play at least 10 s of the vocal.", {},
            noiseLevelDb },
        { "2.5 s above the gate", Take().noise (1000).voice (2500, -20.0f).data,
            "Only 2.5 s of voice - play at least 10 s of the vocal.", {}, noiseLevelDb },
        // 3 s of voice, but never 6/10 of a 0.4 s window: Floor and noise are found all the same.
        { "scattered voice", Take().noise (1000).alternating (6000).data,
            "Too few phrases - play a longer part of the vocal.", -62.0f, noiseLevelDb },
        // A 0.4 s burst gives 3 phrase windows, a 0.3 s burst 2: four phrases are too few.
        { "four phrases",
            Take()
                .noise (1000)
                .alternating (6000)
                .noise (1000)
                .voice (300, -20.0f)
                .noise (1000)
                .voice (300, -20.0f)
                .noise (1000)
                .data,
            "Too few phrases - play a longer part of the vocal.", -62.0f, noiseLevelDb },
    };

    const LearnResult defaults;
    for (const auto& c : cases)
    {
        const auto result = c.data.analyse();
        EXPECT_FALSE (result.ok) << c.what;
        EXPECT_EQ (result.message, juce::String (c.message)) << c.what;
        EXPECT_EQ (result.floor, c.floor.value_or (defaults.floor)) << c.what;
        EXPECT_EQ (result.noise, c.noise.value_or (defaults.noise)) << c.what;
        EXPECT_EQ (result.target, defaults.target) << c.what;
        EXPECT_EQ (result.range, defaults.range) << c.what;
        EXPECT_EQ (result.phraseMedian, defaults.phraseMedian) << c.what;
    }

    // One more 0.4 s burst's worth makes five: enough.
    const auto five = Take()
                          .noise (1000)
                          .alternating (6000)
                          .noise (1000)
                          .voice (400, -20.0f)
                          .noise (1000)
                          .voice (300, -20.0f)
                          .noise (1000)
                          .data;
    EXPECT_TRUE (five.analyse().ok);
}

TEST (LearnData, TargetAndRangeFromThePhrases)
{
    // Halves round away from zero: -19.25 x 2 = -38.5 goes to -39, where rounding halves to even
    // would give -38 (Target -19.0); the same for -18.25 and for a half-dB Range.
    struct Case
    {
        float low, median, high, target, range;
    };
    const Case cases[] = {
        { -24.26f, -19.26f, -14.26f, -19.5f, 7.0f }, // spread 10 dB: 10 / 2 + 2
        { -24.24f, -19.24f, -14.24f, -19.0f, 7.0f },
        { -23.25f, -19.25f, -14.25f, -19.5f, 7.0f }, // spread 9: 6.5 rounds up
        { -20.25f, -18.25f, -16.25f, -18.5f, 4.0f },
        { -22.5f, -20.0f, -17.5f, -20.0f, 5.0f }, // spread 5: 4.5 rounds up
        { -19.0f, -19.0f, -19.0f, -19.0f, 3.0f }, // no spread: at least 3
        { -40.0f, -20.0f, 0.0f, -20.0f, 18.0f },  // spread 40: at most 18
        { -50.0f, -45.0f, -40.0f, -40.0f, 7.0f }, // Target within -40..-6
        { -5.0f, -3.0f, -1.0f, -6.0f, 4.0f },
    };

    for (const auto& c : cases)
    {
        const auto result = phrasesAt (c.low, c.median, c.high).analyse();
        ASSERT_TRUE (result.ok) << c.median << ": " << result.message;
        EXPECT_FLOAT_EQ (result.phraseLow, c.low) << c.median;
        EXPECT_FLOAT_EQ (result.phraseMedian, c.median) << c.median;
        EXPECT_FLOAT_EQ (result.phraseHigh, c.high) << c.median;
        EXPECT_EQ (result.target, c.target) << c.median;
        EXPECT_EQ (result.range, c.range) << c.median;
    }
}

TEST (LearnData, FloorBetweenNoiseAndQuietVoice)
{
    // 0.5 s of noise, then 4.5 s of voice whose quietest tenth lies at `quietVoice` and the rest at
    // `peak`: the 5 % point of all levels is the noise, the 95 % point the peak.
    struct Case
    {
        float noise, peak, quietVoice, floor;
    };
    const Case cases[] = {
        { -70.0f, -20.0f, -35.0f, -52.0f }, // round (max (-64, min (-52, -43)))
        { -70.0f, -20.0f, -44.5f, -53.0f }, // -52.5 rounds away from zero
        { -60.0f, -30.0f, -46.0f, -54.0f }, // noise + 6 wins
        { -90.0f, -45.0f, -70.0f, -70.0f }, // -78 clamped to -70
        { -30.0f, -5.0f, -10.0f, -30.0f },  // -24 clamped to -30
    };

    for (const auto& c : cases)
    {
        LearnData data;
        data.levels.insert (data.levels.end(), 500, c.noise);
        data.levels.insert (data.levels.end(), 451, c.quietVoice); // rank lround (4499 x 0.1) = 450 of the voice
        data.levels.insert (data.levels.end(), 4049, c.peak);
        data.loudness.assign (data.levels.size(), silentLoudness);

        const auto result = data.analyse();
        EXPECT_EQ (result.noise, c.noise) << c.quietVoice;
        EXPECT_EQ (result.floor, c.floor) << c.quietVoice;
    }
}

TEST (LearnData, LearnedMessage)
{
    // Noise at -80.5: a whole-number format would hide the half; the framework's default shows it.
    auto data = Take()
                    .add (1000, -80.5f, silentLoudness)
                    .voice (2000, -24.26f)
                    .voice (2000, -19.26f)
                    .voice (2000, -14.26f)
                    .data;
    data.elapsedSeconds = 12.34;

    const auto result = data.analyse();
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_EQ (result.message, utf8 ("Learned 12.3 s (6.0 s voice): phrases -24.3 .. -14.3 LUFS, noise -80.5 dBFS"
                                     "  ->  Target -19.5 LUFS, Range \xc2\xb1"
                                     "7 dB, Floor -62 dBFS"));
    EXPECT_EQ (result.message.toStdString(), std::string ("Learned 12.3 s (6.0 s voice): phrases -24.3 .. -14.3 "
                                                          "LUFS, noise -80.5 dBFS  ->  Target -19.5 LUFS, Range "
                                                          "\xc2\xb1"
                                                          "7 dB, Floor -62 dBFS"))
        << "the range sign must be one UTF-8 character, U+00B1";
    EXPECT_EQ (result.message.indexOfChar (0x00b1), result.message.indexOf ("Range ") + 6);
}
} // namespace qln
