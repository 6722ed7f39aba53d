/*
 * Checks that DetectorLanes, fed the same samples, leaves its two LoudnessDetectors with exactly
 * the DetectorStep results that two other detectors reach through their own process calls. The
 * laned detectors decide step boundaries with countFrame, and only when that reports a finished
 * step does the test take the lane sums and hand them to completeStep. The test then compares the
 * result field by field against the reference.
 */
#include "engine/DetectorLanes.h"

#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <vector>

namespace qln
{
namespace
{
// Compares all thirteen fields with plain ==, with no tolerance, so a difference in the last bit
// of any field fails the step.
bool sameStep (const DetectorStep& a, const DetectorStep& b)
{
    return a.blockEnergy == b.blockEnergy && a.shortLoudness == b.shortLoudness && a.levelDb == b.levelDb
           && a.phraseLoudness == b.phraseLoudness && a.phraseValid == b.phraseValid && a.phraseStart == b.phraseStart
           && a.voiceActivity == b.voiceActivity && a.sibilanceShare == b.sibilanceShare
           && a.pauseSeconds == b.pauseSeconds && a.recentLoudness == b.recentLoudness
           && a.voicedSeconds == b.voicedSeconds && a.highShare == b.highShare && a.zoneShare == b.zoneShare;
}
} // namespace

// The lanes must reproduce the detectors' own processing bit for bit, on the AVX and on the SSE2 path,
// stereo and mono, through all three entry points, with a zone section that differs between the input
// and the output lanes, and with samples the detector sanitises (NaN, beyond +-1e12).
TEST (DetectorLanes, MatchTheDetectorsOwnProcessingExactly)
{
    const double fs = 48000.0;
    const auto voice = test::signals::gatedSine (fs, 700.0, 0.4, 0.2, 0.1, 1.0);
    const auto noise = test::signals::noise (fs, 0.3, 1.0, 5);
    const auto ess = test::signals::sine (fs, 7000.0, 0.2, 1.0);
    const Biquad zone = designBandPass (500.0, 1.4, fs);

    // Each pass builds fresh detectors and lanes, so no filter or sum state carries from one path
    // or channel count into the next.
    for (const bool allowAvx : { true, false })
        for (const int channels : { 1, 2 })
        {
            LoudnessDetector referenceIn, referenceOut, lanedIn, lanedOut;
            for (auto* d : { &referenceIn, &referenceOut, &lanedIn, &lanedOut })
                d->prepare (fs);
            // Only the input reference and the input lanes get the band-pass. The output pair
            // keeps whatever prepare left, so matching outputs shows the lanes keep the two
            // sections apart.
            referenceIn.setZoneCoefficients (zone);

            DetectorLanes lanes (allowAvx);
            lanes.configure (lanedIn, lanedOut);
            lanes.setInputZoneCoefficients (zone);

            for (size_t i = 0; i < voice.size(); ++i)
            {
                // Slots 0 and 1 are the input pair and slots 2 and 3 are the output pair, so
                // &frame[0] and &frame[2] each give the reference a contiguous channel pair.
                std::array<double, 4> frame { voice[i] + ess[i], noise[i], noise[i] * 0.5, voice[i] };
                // The strides differ, so the NaN and the 1e15 sample mostly land on different
                // frames. Frame 0 gets both.
                if (i % 1013 == 0)
                    frame[0] = std::numeric_limits<double>::quiet_NaN();
                if (i % 2027 == 0)
                    frame[3] = 1.0e15;
                // Zeroing comes after the injection, so in mono the 1e15 sample in slot 3 never
                // reaches either side.
                if (channels == 1)
                    frame[1] = frame[3] = 0.0; // a mono frame leaves the second lanes at 0

                const bool refIn = referenceIn.process (&frame[0], channels);
                const bool refOut = referenceOut.process (&frame[2], channels);

                // Every third frame goes through processBoth and the rest through the two single
                // calls, so the entry points interleave on the same lane state.
                if (i % 3 == 0)
                {
                    lanes.processBoth (frame[0], frame[1], frame[2], frame[3]);
                }
                else
                {
                    lanes.processInput (frame[0], frame[1]);
                    lanes.processOutput (frame[2], frame[3]);
                }

                // countFrame must agree with the reference on which frame closes a step before any
                // sums are taken.
                ASSERT_EQ (lanedIn.countFrame (channels), refIn);
                ASSERT_EQ (lanedOut.countFrame (channels), refOut);
                if (refIn)
                {
                    lanedIn.completeStep (lanes.takeInputSums());
                    ASSERT_TRUE (sameStep (lanedIn.step(), referenceIn.step())) << i << " avx " << allowAvx;
                }
                if (refOut)
                {
                    lanedOut.completeStep (lanes.takeOutputSums());
                    ASSERT_TRUE (sameStep (lanedOut.step(), referenceOut.step())) << i << " avx " << allowAvx;
                }
            }
            // The 7 kHz sine on the input's first channel must leave a nonzero share, so the
            // comparisons were not only between zeros.
            EXPECT_GT (lanedIn.step().sibilanceShare, 0.0);
        }
}
} // namespace qln
