#include "engine/CharacterStage.h"
#include "engine/Saturation.h"

#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace qln
{
namespace
{
constexpr double sampleRate = 44100.0;
constexpr int latency = CharacterStage::oversamplingLatencySamples;
constexpr int allTypes[] = { characterType::tube, characterType::tape, characterType::iron };
const char* const typeNames[] = { "Tube", "Tape", "Iron" };

CharacterStage makeStage (int type, double amount, bool oversampling)
{
    CharacterStage stage;
    stage.prepare (sampleRate);
    stage.setType (type);
    stage.setAmount (amount);
    stage.setOversampling (oversampling);
    stage.reset(); // the mix starts open, at its target
    return stage;
}

/** Runs a mono signal through both channels (the second at half level) and returns channel 0. */
std::vector<double> render (CharacterStage& stage, const std::vector<double>& input)
{
    std::vector<double> out (input.size());
    for (size_t i = 0; i < input.size(); ++i)
    {
        double frame[2] = { input[i], 0.5 * input[i] };
        stage.process (frame, 2);
        out[i] = frame[0];
    }
    return out;
}

double rms (const std::vector<double>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += x[i] * x[i];
    return std::sqrt (sum / (double) (x.size() - from));
}

/** Complex amplitude of the component at frequencyHz over x[from..], by correlation; exact for a
    whole number of periods. */
std::complex<double> phasor (const std::vector<double>& x, size_t from, double frequencyHz)
{
    const double w = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    std::complex<double> sum;
    for (size_t n = from; n < x.size(); ++n)
        sum += x[n] * std::polar (1.0, -w * (double) n);
    return 2.0 * sum / (double) (x.size() - from);
}

std::complex<double> response (const Biquad& s, double w)
{
    const auto z1 = std::polar (1.0, -w);
    return (s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / (1.0 + s.a1 * z1 + s.a2 * z1 * z1);
}

/** The linear colouring every type applies after its saturator, as the design rules give it: a 10 Hz
    DC blocker, the two equaliser sections and, for Tape, the bilinear one-pole low-pass. */
std::complex<double> equaliserResponse (int type, double amount, double frequencyHz)
{
    const double fs = sampleRate;
    const double w = 2.0 * std::numbers::pi * frequencyHz / fs;
    const double s = std::sqrt (amount);
    const auto z1 = std::polar (1.0, -w);

    const double dc = 1.0 - 2.0 * std::numbers::pi * 10.0 / fs;
    auto h = (1.0 - z1) / (1.0 - dc * z1);

    if (type == characterType::tube)
        h *=
            response (designPeak (220.0, 0.7, 2.5 * s, fs), w) * response (designShelf (8000.0, -2.5 * s, fs, true), w);
    else if (type == characterType::tape)
    {
        h *= response (designPeak (100.0, 1.0, 3.0 * s, fs), w) * response (designShelf (16000.0, 0.0, fs, true), w);
        const double g = std::tan (std::numbers::pi * std::min (22000.0 - 13000.0 * s, 0.45 * fs) / fs);
        h *= g * (1.0 + z1) / ((1.0 + g) + (g - 1.0) * z1);
    }
    else
        h *=
            response (designShelf (180.0, 2.5 * s, fs, false), w) * response (designPeak (1500.0, 0.9, 3.0 * s, fs), w);
    return h;
}
} // namespace

TEST (CharacterStage, HalfBandTapsAreAUnityGainHalfBand)
{
    const CharacterStage stage;
    const auto& taps = stage.taps();

    double sum = 0.0;
    for (const auto t : taps)
        sum += t;
    EXPECT_NEAR (sum, 1.0, 1e-14);

    // Every other tap falls on a zero of the sinc: that is what makes the filter a half band.
    for (int n = 1; n < CharacterStage::numTaps; n += 2)
    {
        if (n != latency)
        {
            EXPECT_NEAR (taps[(size_t) n], 0.0, 1e-16) << "tap " << n;
        }
    }
    EXPECT_NEAR (taps[(size_t) latency], 0.5, 1e-3);

    for (int n = 0; n < CharacterStage::numTaps; ++n)
        EXPECT_EQ (taps[(size_t) n], taps[(size_t) (CharacterStage::numTaps - 1 - n)]) << "tap " << n;
}

TEST (CharacterStage, BesselSeriesMatchesTheLibrary)
{
    for (const double x : { 0.0, 0.5, 3.0, 7.5 })
        EXPECT_NEAR (besselI0 (x), std::cyl_bessel_i (0.0, x), 1e-12 * std::cyl_bessel_i (0.0, x)) << x;
}

TEST (Saturation, EveryCurvePassesZeroWithSlopeOne)
{
    // Tape's curve bends at 0 (its |x| term), so the central difference is off by 0.7 h there.
    constexpr double h = 1e-8;
    for (const int type : { characterType::tube, characterType::tape, characterType::iron, 7 })
    {
        EXPECT_NEAR (saturate (type, 0.0), 0.0, 1e-16) << type;
        EXPECT_NEAR ((saturate (type, h) - saturate (type, -h)) / (2.0 * h), 1.0, 1e-7) << type;
    }
}

TEST (Saturation, IntegralIsTheAntiderivativeEverywhere)
{
    // Central differences of the integral against the curve, across the logCosh switch at |x| = 18
    // and well beyond it. Truncation error h^2 |s''| / 6 and rounding eps |F| / h both stay below 1e-7.
    constexpr double h = 1e-4;
    for (const int type : { characterType::tube, characterType::tape, characterType::iron, 7 })
        for (double x = -40.0; x <= 40.0; x += 0.0625)
        {
            const double slope = (saturateIntegral (type, x + h) - saturateIntegral (type, x - h)) / (2.0 * h);
            ASSERT_NEAR (slope, saturate (type, x), 1e-7) << "type " << type << ", x = " << x;
        }

    for (const double x : { -25.0, -18.0, -1.0, 0.0, 0.3, 17.9, 18.1, 30.0 })
        EXPECT_NEAR (logCosh (x), std::log (std::cosh (x)), 1e-14 * std::max (1.0, std::abs (x))) << x;
}

TEST (CharacterStage, SettersFollowTheEngineRules)
{
    CharacterStage stage;
    stage.setReferenceGain (0.25);
    stage.setType (characterType::iron);
    stage.setAmount (0.64);
    EXPECT_DOUBLE_EQ (stage.drive(), std::sqrt (0.64) * 1.25 / 0.25);
    EXPECT_EQ (stage.mixTarget(), 1.0);

    stage.setType (characterType::tape); // a new type rescales the drive at once
    EXPECT_DOUBLE_EQ (stage.drive(), std::sqrt (0.64) * 0.95 / 0.25);
    stage.setReferenceGain (1.0); // a higher reference drives less
    EXPECT_DOUBLE_EQ (stage.drive(), std::sqrt (0.64) * 0.95);

    // Out-of-range values are clamped; values that are not numbers are ignored.
    stage.setType (9);
    EXPECT_EQ (stage.type(), characterType::iron);
    stage.setType (-3);
    EXPECT_EQ (stage.type(), characterType::tube);
    stage.setReferenceGain (1e-6);
    EXPECT_EQ (stage.referenceGain(), 0.01);
    stage.setReferenceGain (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (stage.referenceGain(), 0.01);
    stage.setAmount (std::numeric_limits<double>::infinity());
    EXPECT_EQ (stage.amount(), 0.64);
    stage.setAmount (5.0);
    EXPECT_EQ (stage.amount(), 1.0);

    stage.setAmount (0.5e-4); // too little to open the mix
    EXPECT_EQ (stage.mixTarget(), 0.0);
    stage.setAmount (0.0);
    EXPECT_EQ (stage.drive(), 0.0);
}

// With the character at 0 the stage must be a plain delay of its mode's latency once the 10 ms mix
// ramp has closed: nothing of the wet path may leak through.
TEST (CharacterStage, CharacterZeroIsAPlainDelayOfTheModesLatency)
{
    const auto noise = test::signals::noise (sampleRate, 0.8, 0.2);
    const int rampSamples = (int) std::ceil (0.01 * sampleRate) + 1;

    for (const bool oversampling : { true, false })
        for (const int type : allTypes)
        {
            auto stage = makeStage (type, 0.7, oversampling);
            const auto tag = ::testing::Message() << typeNames[type] << (oversampling ? " Studio" : " Low Latency");

            const size_t half = noise.size() / 2;
            render (stage, std::vector<double> (noise.begin(), noise.begin() + (long) half));
            stage.setAmount (0.0);

            std::vector<double> rest (noise.begin() + (long) half, noise.end());
            const auto out = render (stage, rest);
            EXPECT_EQ (stage.mixValue(), 0.0) << tag;

            const int delay = oversampling ? latency : 0;
            for (size_t i = (size_t) rampSamples; i < rest.size(); ++i)
                ASSERT_EQ (out[i], rest[i - (size_t) delay]) << tag << ", sample " << i;
        }
}

// A -60 dBFS sine lies on the straight part of every curve: it must come out as a sine, changed only
// by the equaliser (and the level compensation), 31 samples late in Studio mode and on time in Low
// Latency mode.
TEST (CharacterStage, QuietSineIsChangedOnlyByTheEqualiser)
{
    constexpr double amplitude = 0.001, frequencyHz = 1000.0;
    const auto sine = test::signals::sine (sampleRate, frequencyHz, amplitude, 2.0);
    const size_t from = sine.size() - 22050; // the last half second: 500 whole periods
    const auto in = phasor (sine, from, frequencyHz);

    for (const bool oversampling : { true, false })
        for (const int type : allTypes)
        {
            auto stage = makeStage (type, 1.0, oversampling);
            const auto tag = ::testing::Message() << typeNames[type] << (oversampling ? " Studio" : " Low Latency");
            const auto out = render (stage, sine);

            const double w = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
            const auto expected = in * stage.compensation() * equaliserResponse (type, 1.0, frequencyHz)
                                  * std::polar (1.0, oversampling ? -w * latency : 0.0);
            const auto measured = phasor (out, from, frequencyHz);
            // The curves' lowest bend at this level: Tube's x^2 and Iron's x^3 leave the fundamental
            // alone to about 1e-6, but Tape's x |x| is odd and shrinks it by 0.7 x drive x amplitude
            // x 8 / (3 pi), about 1.1e-3 here; the half-band's pass-band ripple (Studio) is far smaller.
            const double bend =
                type == characterType::tape ? 0.7 * stage.drive() * amplitude * 8.0 / (3.0 * std::numbers::pi) : 0.0;
            EXPECT_NEAR (std::abs (measured) / std::abs (expected), 1.0 - bend, 2e-4) << tag;
            EXPECT_NEAR (std::arg (measured / expected), 0.0, 1e-3) << tag;

            // What is not the fundamental: harmonics of the curves, at this level below -60 dB.
            double residual = 0.0;
            for (size_t n = from; n < out.size(); ++n)
            {
                const double fit = std::real (measured * std::polar (1.0, w * (double) n));
                residual += (out[n] - fit) * (out[n] - fit);
            }
            residual = std::sqrt (residual / (double) (out.size() - from));
            EXPECT_LT (residual, 1e-3 * std::abs (measured) / std::numbers::sqrt2) << tag;
        }
}

// The compensation keeps the wet level at the dry level while that takes at most 4 dB, and stops at
// 4 dB when a loud input is squashed harder than that.
TEST (CharacterStage, LevelCompensationMatchesTheDryLevelWithinFourDb)
{
    const double maxGain = std::pow (10.0, 4.0 / 20.0);

    for (const bool oversampling : { true, false })
        for (const int type : allTypes)
        {
            const auto tag = ::testing::Message() << typeNames[type] << (oversampling ? " Studio" : " Low Latency");

            // Moderately driven: the squashed level is within reach, the output level is the input's.
            {
                auto stage = makeStage (type, 0.5, oversampling);
                stage.setReferenceGain (1.0);
                const auto noise = test::signals::noise (sampleRate, 0.5, 4.0);
                const auto out = render (stage, noise);
                const size_t from = noise.size() / 2;
                EXPECT_NEAR (20.0 * std::log10 (rms (out, from) / rms (noise, from)), 0.0, 0.25) << tag;
            }

            // A full-scale sine at full drive: the wet level would need more than 4 dB.
            {
                auto stage = makeStage (type, 1.0, oversampling);
                stage.setReferenceGain (0.05); // a low target: drive 11 (Tube) to 25 (Iron)
                const auto sine = test::signals::sine (sampleRate, 220.0, 1.0, 3.0);
                for (const auto x : sine)
                {
                    double frame[2] = { x, x };
                    stage.process (frame, 2);
                    ASSERT_LE (stage.compensation(), maxGain * (1.0 + 1e-12)) << tag;
                    ASSERT_GE (stage.compensation(), 1.0 / maxGain * (1.0 - 1e-12)) << tag;
                }
                EXPECT_NEAR (stage.compensation(), maxGain, 1e-3) << tag;
            }
        }
}

// Turning the type switch while audio runs changes the curve and redesigns the equaliser, but clears
// no state and leaves none stale: the output neither drops out (cleared rings), nor spikes (an
// antiderivative of the old curve), nor dips (Tape's low-pass starting from an idle state). The step
// between neighbouring samples right after a switch stays near the steps of the settled signal; what
// remains is the new curve's shape and the equaliser settling into its new design.
TEST (CharacterStage, SwitchingTypeMidStreamDoesNotJump)
{
    constexpr double frequencyHz = 1000.0;
    const auto sine = test::signals::sine (sampleRate, frequencyHz, 0.5, 1.5);
    // Switch near a crest of the input (a quarter period after a zero crossing), where a dip shows most.
    const size_t quarterPeriod = (size_t) std::lround (sampleRate / frequencyHz / 4.0);
    const size_t firstSwitch = sine.size() / 3 + quarterPeriod, secondSwitch = 2 * sine.size() / 3 + quarterPeriod;

    for (const bool oversampling : { true, false })
    {
        const auto tag = ::testing::Message() << (oversampling ? "Studio" : "Low Latency");
        // Mildly driven, so that the curves themselves differ little and a fault stands out.
        auto stage = makeStage (characterType::tube, 0.25, oversampling);
        stage.setReferenceGain (1.0);

        std::vector<double> out;
        for (size_t i = 0; i < sine.size(); ++i)
        {
            if (i == firstSwitch)
            {
                const double compensationBefore = stage.compensation();
                stage.setType (characterType::iron);
                EXPECT_EQ (stage.compensation(), compensationBefore) << tag;
            }
            if (i == secondSwitch)
                stage.setType (characterType::tape);
            double frame[2] = { sine[i], sine[i] };
            stage.process (frame, 2);
            out.push_back (frame[0]);
        }

        auto largestStep = [&] (size_t begin, size_t end)
        {
            double largest = 0.0;
            for (size_t i = begin + 1; i < end; ++i)
                largest = std::max (largest, std::abs (out[i] - out[i - 1]));
            return largest;
        };
        constexpr size_t settledLength = 2000, settlingLength = 100;
        const double settled = std::max ({ largestStep (firstSwitch - settledLength, firstSwitch),
            largestStep (secondSwitch - settledLength, secondSwitch),
            largestStep (out.size() - settledLength, out.size()) });
        // The equaliser settling into its new design (new coefficients over running states) reaches
        // about 1.6 times the settled step; a cleared ring, a stale antiderivative or an idle Tape
        // low-pass each reach 2 to 15 times.
        constexpr double allowedRatio = 1.8;
        EXPECT_LT (largestStep (firstSwitch - 1, firstSwitch + settlingLength), allowedRatio * settled) << tag;
        EXPECT_LT (largestStep (secondSwitch - 1, secondSwitch + settlingLength), allowedRatio * settled) << tag;
    }
}

TEST (CharacterStage, ANewDriveIsReachedWithoutAClick)
{
    // A 110 + 220 Hz tone, driven hard (reference gain 0.1); the drive changes as the knob turns (0.2 to
    // 1) or as the reference level moves (its gain 0.1 to 0.05). The largest sample step after the change
    // is compared with the largest step the settled output makes before and after it. A drive set in one
    // step reaches up to 3.8 times that figure (Iron, Studio; 10 times the step of a 220 Hz sine at the
    // output's peak level); on its 10 ms ramp it stays below 2 (the Tube knob's 1.8 comes from its
    // equaliser, which follows the amount at once, not from the drive).
    std::vector<double> tone ((size_t) (0.6 * sampleRate));
    for (size_t i = 0; i < tone.size(); ++i)
    {
        const double t = (double) i / sampleRate;
        tone[i] =
            0.3 * std::sin (2.0 * std::numbers::pi * 110.0 * t) + 0.3 * std::sin (2.0 * std::numbers::pi * 220.0 * t);
    }
    const size_t change = tone.size() / 2;
    constexpr size_t window = 2000; // about 45 ms: 5 periods of 110 Hz

    struct Case
    {
        const char* what;
        void (*apply) (CharacterStage&);
    };
    const Case cases[] = {
        { "knob", [] (CharacterStage& s) { s.setAmount (1.0); } },
        { "reference", [] (CharacterStage& s) { s.setReferenceGain (0.05); } },
    };
    for (const auto& c : cases)
        for (const bool oversampling : { true, false })
            for (const int type : allTypes)
            {
                const auto tag = ::testing::Message()
                                 << c.what << ", " << typeNames[type] << (oversampling ? ", Studio" : ", Low Latency");
                auto stage = makeStage (type, 0.2, oversampling);
                stage.setReferenceGain (0.1);
                stage.reset();
                const double before = stage.drive();

                std::vector<double> out;
                for (size_t i = 0; i < tone.size(); ++i)
                {
                    if (i == change)
                        c.apply (stage);
                    double frame[2] = { tone[i], tone[i] };
                    stage.process (frame, 2);
                    out.push_back (frame[0]);
                }
                ASSERT_NE (stage.drive(), before) << tag;
                EXPECT_EQ (stage.appliedDrive(), stage.drive()) << tag;

                auto largestStep = [&] (size_t begin, size_t end)
                {
                    double largest = 0.0;
                    for (size_t i = begin + 1; i < end; ++i)
                        largest = std::max (largest, std::abs (out[i] - out[i - 1]));
                    return largest;
                };
                const double smooth =
                    std::max (largestStep (change - window, change), largestStep (out.size() - window, out.size()));
                EXPECT_LT (largestStep (change - 1, change + window), 2.0 * smooth) << tag;
            }
}

TEST (CharacterStage, PrepareAndResetSetTheDriveAtOnce)
{
    auto stage = makeStage (characterType::tube, 0.2, true);
    stage.setAmount (0.9);
    EXPECT_NE (stage.appliedDrive(), stage.drive());
    double frame[2] = { 0.1, 0.1 };
    stage.process (frame, 2);
    const double oneStep =
        (stage.drive() - std::sqrt (0.2) * 0.55 / stage.referenceGain()) / std::lround (0.01 * sampleRate);
    EXPECT_NEAR (stage.appliedDrive(), std::sqrt (0.2) * 0.55 / stage.referenceGain() + oneStep, 1.0e-12);
    stage.reset();
    EXPECT_EQ (stage.appliedDrive(), stage.drive());
    stage.setAmount (0.4);
    stage.prepare (48000.0);
    EXPECT_EQ (stage.appliedDrive(), stage.drive());
}

TEST (CharacterStage, AvxAndSse2DotProductsGiveTheSameBits)
{
    const auto noise = test::signals::noise (sampleRate, 0.8, 0.2, 7);
    for (const int type : allTypes)
        for (const bool oversampling : { true, false })
        {
            CharacterStage wide, narrow (false);
            EXPECT_FALSE (narrow.usesAvx());
            for (auto* stage : { &wide, &narrow })
            {
                stage->setType (type);
                stage->setAmount (0.7);
                stage->setOversampling (oversampling);
                stage->reset();
            }
            for (const double x : noise)
            {
                double a[2] = { x, -0.5 * x }, b[2] = { x, -0.5 * x };
                wide.process (a, 2);
                narrow.process (b, 2);
                ASSERT_EQ (a[0], b[0]) << typeNames[type];
                ASSERT_EQ (a[1], b[1]) << typeNames[type];
            }
        }
}

TEST (CharacterStage, NonFiniteInputCountsAsSilenceAndNeverPoisonsTheState)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto noise = test::signals::noise (sampleRate, 0.5, 0.5);

    for (const bool oversampling : { true, false })
        for (const int type : allTypes)
        {
            const auto tag = ::testing::Message() << typeNames[type] << (oversampling ? " Studio" : " Low Latency");
            auto poisoned = makeStage (type, 1.0, oversampling);
            auto clean = makeStage (type, 1.0, oversampling);

            for (size_t i = 0; i < noise.size(); ++i)
            {
                const bool bad = i % 1000 == 500;
                double a[2] = { bad ? nan : noise[i], bad ? -inf : noise[i] };
                double b[2] = { bad ? 0.0 : noise[i], bad ? 0.0 : noise[i] };
                poisoned.process (a, 2);
                clean.process (b, 2);
                ASSERT_EQ (a[0], b[0]) << tag << ", sample " << i;
                ASSERT_EQ (a[1], b[1]) << tag << ", sample " << i;
            }

            // Absurdly large samples are not audio, but they must not overflow the energies either.
            for (const double huge : { 1e300, -1e300, std::numeric_limits<double>::max() })
            {
                double frame[2] = { huge, -huge };
                poisoned.process (frame, 2);
                ASSERT_TRUE (std::isfinite (frame[0]) && std::isfinite (frame[1])) << tag;
            }
            for (const auto x : noise)
            {
                double frame[2] = { x, x };
                poisoned.process (frame, 2);
                ASSERT_TRUE (std::isfinite (frame[0]) && std::isfinite (frame[1])) << tag;
            }
            EXPECT_TRUE (std::isfinite (poisoned.compensation())) << tag;
        }
}

TEST (CharacterStage, ProcessingAndSettingAllocateNothing)
{
    auto stage = makeStage (characterType::tube, 0.5, true);
    const auto noise = test::signals::noise (sampleRate, 0.5, 0.1);

    test::ScopedAllocationCount count;
    for (size_t i = 0; i < noise.size(); ++i)
    {
        if (i == noise.size() / 3)
        {
            stage.setType (characterType::tape);
            stage.setAmount (0.9);
            stage.setReferenceGain (0.3);
            stage.setOversampling (false);
        }
        double frame[2] = { noise[i], -noise[i] };
        stage.process (frame, 2);
    }
    stage.reset();
    EXPECT_EQ (count.allocations(), 0u);
}
} // namespace qln
