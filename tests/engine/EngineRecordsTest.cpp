/*
 * Checks the engine's plain records: EngineSettings equality, the engineFields table that maps
 * parameter names to settings members, the rider speed to time-constant mapping and its inverse,
 * the reference level, and the EngineMeters defaults and copy. It also checks that AnalysisRing
 * indexes frames modulo its capacity.
 */
#include "engine/AnalysisRing.h"
#include "engine/EngineFields.h"
#include "engine/EngineMeters.h"
#include "engine/EngineSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace qln
{
TEST (EngineSettings, AnyChangedFieldMakesRecordsUnequal)
{
    EXPECT_EQ (EngineSettings {}, EngineSettings {});

    // One change per field, flags and the type index included: a field left out of == would let the
    // engine keep stale coefficients.
    const std::function<void (EngineSettings&)> changes[] = {
        [] (auto& s) { s.target = -17.0; },
        [] (auto& s) { s.range = 10.0; },
        [] (auto& s) { s.speed = 0.6; },
        [] (auto& s) { s.floor = -49.0; },
        [] (auto& s) { s.tight = 0.5; },
        [] (auto& s) { s.mode = true; },
        [] (auto& s) { s.compThreshold = -23.0; },
        [] (auto& s) { s.compTargetGR = 5.0; },
        [] (auto& s) { s.latency = true; },
        [] (auto& s) { s.lookahead = 16.0; },
        [] (auto& s) { s.deEss = 0.6; },
        [] (auto& s) { s.character = 0.1; },
        [] (auto& s) { s.characterType = 2; },
        [] (auto& s) { s.zone = true; },
        [] (auto& s) { s.zoneLow = 210.0; },
        [] (auto& s) { s.zoneHigh = 410.0; },
        [] (auto& s) { s.zoneAmount = 0.6; },
        [] (auto& s) { s.input = 1.0; },
        [] (auto& s) { s.output = 1.0; },
        [] (auto& s) { s.mix = 0.9; },
        [] (auto& s) { s.bypass = true; },
        [] (auto& s) { s.delta = true; },
    };

    // Each lambda changes one field of a fresh default record, and there are 22 of them, the same
    // count as the field table below.
    for (size_t i = 0; i < std::size (changes); ++i)
    {
        EngineSettings changed;
        changes[i](changed);
        EXPECT_FALSE (changed == EngineSettings {}) << "field " << i;
    }
}

// Doubles compare by IEEE rules and NaN is unequal to itself, so a record holding NaN never equals
// anything, including its own copy.
TEST (EngineSettings, NanFieldIsUnequalEvenToItsCopy)
{
    EngineSettings s;
    s.zoneAmount = std::numeric_limits<double>::quiet_NaN();
    const auto copy = s;
    EXPECT_FALSE (s == copy);
}

// The field table drives the settings snapshot, the non-finite guard and the render tool: every entry
// must reach a field the equality sees, no two entries the same field, and every number must be guarded.
TEST (EngineFields, EveryEntryReachesItsOwnFieldAndEveryNumberIsGuarded)
{
    EXPECT_EQ (engineFields.size(), 22u);

    for (std::size_t i = 0; i < engineFields.size(); ++i)
    {
        const auto& field = engineFields[i];
        EngineSettings changed;
        // Relies on 0.123 differing from every number's default, and on 1.0 setting every flag and
        // index away from its default.
        field.setFromEngineValue (changed, field.number != nullptr ? 0.123 : 1.0);
        EXPECT_FALSE (changed == EngineSettings {}) << field.name;

        // Set through any other entry instead, this field keeps its default: no entry writes another's.
        for (std::size_t j = 0; j < engineFields.size(); ++j)
        {
            EngineSettings other;
            engineFields[j].setFromEngineValue (other, engineFields[j].number != nullptr ? 0.123 : 1.0);
            // Both setters write 0.123 or 1.0. If entries i and j reached the same member,
            // applying i on top of j would change nothing and both would equal other.
            if (j != i)
            {
                EngineSettings both = other;
                field.setFromEngineValue (both, field.number != nullptr ? 0.123 : 1.0);
                EXPECT_FALSE (both == other) << field.name << " and " << engineFields[j].name;
            }
        }

        // findEngineField must return this exact entry, so a repeated name would return the
        // earlier entry and fail here.
        EXPECT_EQ (findEngineField (field.name), &field);

        if (field.number != nullptr)
        {
            // After a NaN or +infinity is written into a number, withFiniteValues must bring the
            // whole record back to its defaults.
            for (const auto bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
            {
                EngineSettings s;
                field.setFromEngineValue (s, bad);
                EXPECT_EQ (withFiniteValues (s), EngineSettings {}) << field.name;
            }
        }
    }

    EXPECT_EQ (findEngineField ("gainOut"), nullptr) << "the read-out is the processor's, not the engine's";
}

// And back: parameterValue gives the plain value a parameter holds for the field (the layout's defaults).
TEST (EngineFields, ParameterValuesArriveInEngineUnits)
{
    struct Case
    {
        const char* name;
        float plain;
        double number;
        bool flag;
        int index;
        float back;
    };
    // Percent fields divide by 100 (25 becomes 0.25 and reads back as 25). Flags switch on from
    // 0.5 and read back as 0 or 1. Indices round to the nearest whole number (1.6 becomes 2).
    const Case cases[] = {
        { "target", -23.5f, -23.5, false, 0, -23.5f },  // plain: as it is
        { "speed", 25.0f, 0.25, false, 0, 25.0f },      // percent: a fraction
        { "mode", 0.5f, 0.0, true, 0, 1.0f },           // a choice index from 0.5 is on...
        { "zone", 0.49f, 0.0, false, 0, 0.0f },         // ...below it off
        { "characterType", 1.6f, 0.0, false, 2, 2.0f }, // an index: the nearest whole number
    };

    for (const auto& c : cases)
    {
        const auto* field = findEngineField (c.name);
        ASSERT_NE (field, nullptr) << c.name;
        EngineSettings s;
        field->setFromParameter (s, c.plain);

        // Each entry is checked through whichever member pointer it holds, tried in the order
        // number, flag, index.
        if (field->number != nullptr)
        {
            EXPECT_DOUBLE_EQ (s.*field->number, c.number) << c.name;
        }
        else if (field->flag != nullptr)
        {
            EXPECT_EQ (s.*field->flag, c.flag) << c.name;
        }
        else
        {
            EXPECT_EQ (s.*field->index, c.index) << c.name;
        }

        EXPECT_EQ (field->parameterValue (s), c.back) << c.name;
    }
}

TEST (EngineSettings, RiderTimeConstantAndItsInverse)
{
    // Speed 0 gives 2 s and speed 1 gives 0.3 s. The 50 % value fits a log-domain blend: 2 ×
    // 0.15^0.5 = 0.7746 s. Speeds outside 0..1 give the end values.
    EXPECT_DOUBLE_EQ (riderTimeConstantSeconds (0.0), 2.0);
    EXPECT_NEAR (riderTimeConstantSeconds (0.5), 0.7745966692414834, 1.0e-15); // the "(775 ms)" of 50 %
    EXPECT_NEAR (riderTimeConstantSeconds (1.0), 0.3, 1.0e-15);
    EXPECT_DOUBLE_EQ (riderTimeConstantSeconds (-1.0), 2.0);
    EXPECT_NEAR (riderTimeConstantSeconds (7.0), 0.3, 1.0e-15);

    for (const auto speed : { 0.0, 0.2, 0.5, 0.9, 1.0 })
        EXPECT_NEAR (speedForRiderTimeConstant (riderTimeConstantSeconds (speed)), speed, 1.0e-12);

    // Times slower than 2 s give speed 0, times faster than 0.3 s give speed 1, and 0 s gives 0
    // rather than 1.
    EXPECT_EQ (speedForRiderTimeConstant (0.0), 0.0);
    EXPECT_EQ (speedForRiderTimeConstant (10.0), 0.0);
    EXPECT_EQ (speedForRiderTimeConstant (0.01), 1.0);
}

TEST (EngineSettings, ReferenceLevelFollowsModeAndClamps)
{
    struct Case
    {
        bool preComp;
        double target, threshold, gainReduction, expected;
    };
    // Without pre-comp the target is clamped to -40..-6. With it, the level is threshold + 4/3 ×
    // gain reduction, clamped to -60..0: -40 + 13.33 = -26.67, -70 + 0 becomes -60, and -3 + 16
    // becomes 0.
    const Case cases[] = {
        { false, -18.0, -24.0, 4.0, -18.0 },
        { false, -50.0, -24.0, 4.0, -40.0 }, // target clamped to -40..-6
        { false, -2.0, -24.0, 4.0, -6.0 },
        { true, -18.0, -40.0, 10.0, -40.0 + 4.0 / 3.0 * 10.0 }, // -26.67
        { true, -18.0, -70.0, 0.0, -60.0 },                     // clamped to -60..0
        { true, -18.0, -3.0, 12.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        EngineSettings s;
        s.mode = c.preComp;
        s.target = c.target;
        s.compThreshold = c.threshold;
        s.compTargetGR = c.gainReduction;
        EXPECT_DOUBLE_EQ (s.referenceLevel(), c.expected) << c.preComp << " " << c.target << " " << c.threshold;
    }
}

TEST (EngineMeters, RestValuesAndAtomicCopy)
{
    const EngineMeters rest;
    EXPECT_EQ (rest.gainDb, 0.0f);
    EXPECT_EQ (rest.referenceLevel, -18.0f);
    EXPECT_EQ (rest.belowFloor, 1u);
    EXPECT_EQ (rest.inputLoudness, -120.0f);

    EngineMeters written;
    written.gainDb = 3.5f;
    written.zoneHoldBackDb = -1.25f;
    EngineMeters shared;
    // The values survive storeTo and loadFrom exactly, because floats like 3.5 and -1.25 pass the
    // round trip unchanged.
    written.storeTo (shared);
    const auto read = EngineMeters::loadFrom (shared);
    EXPECT_EQ (read.gainDb, 3.5f);
    EXPECT_EQ (read.zoneHoldBackDb, -1.25f);
}

TEST (AnalysisRing, FrameKLivesAtIndexKModCapacity)
{
    auto ring = std::make_unique<AnalysisRing>();
    EXPECT_TRUE (ring->isRecording());
    EXPECT_EQ (ring->writeCount(), 0u);
    EXPECT_EQ (ring->frame (0).belowFloor, 1);
    EXPECT_EQ (ring->frame (0).inputPeakDb, -120.0f);

    // One more append than the capacity, 16385 in all, so the capacity is 16384 and the last frame
    // wraps onto slot 0. frame(k) reads slot k mod 16384, which is why frame(0) and frame(16384)
    // both return 16384.
    const std::uint64_t appends = AnalysisRing::capacity + 1;
    for (std::uint64_t k = 0; k < appends; ++k)
    {
        AnalysisFrame f;
        f.gainDb = (float) k; // exact in a float up to 2^24
        ring->append (f);
    }

    EXPECT_EQ (ring->writeCount(), 16385u);
    EXPECT_EQ (ring->frame (0).gainDb, 16384.0f); // frame 0 was overwritten by frame 16384
    EXPECT_EQ (ring->frame (16384).gainDb, 16384.0f);
    EXPECT_EQ (ring->frame (16383).gainDb, 16383.0f);
}
} // namespace qln
