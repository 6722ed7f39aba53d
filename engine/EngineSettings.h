#pragma once

#include <cstdint>

namespace qln
{
/** Limits the parameters, the engine, the parameter texts and LEARN share, so each is written once. */
inline constexpr double minTargetLufs = -40.0, maxTargetLufs = -6.0;   // Target, and the Standard reference
inline constexpr double maxRangeDb = 18.0;                             // the phrase rider's largest lift or cut
inline constexpr double minFloorDb = -70.0, maxFloorDb = -30.0;        // Floor, dBFS
inline constexpr double minLookaheadMs = 5.0, maxLookaheadMs = 30.0;   // Studio mode's lookahead
inline constexpr double maxTrimDb = 24.0;                              // Input and Output, either way
inline constexpr double minZoneLowHz = 100.0, maxZoneLowHz = 1000.0;   // the no-lift zone's lower edge
inline constexpr double minZoneHighHz = 150.0, maxZoneHighHz = 1500.0; // and its upper edge

/** The phrase rider's time constant for a speed of 0..1 (clamped), s: 2 s x 0.15^speed, from 2 s at 0
    to 0.3 s at 1. What the engine rides with is what the Speed parameter's text shows. */
double riderTimeConstantSeconds (double speed) noexcept;

/** Speed 0..1 for a rider time constant in seconds: the inverse of riderTimeConstantSeconds, clamped
    to 0..1. Times that are not above 0 read as the slowest speed's time. */
double speedForRiderTimeConstant (double seconds) noexcept;

/** What the engine is asked to do, built from the parameters once per audio block. Percentages arrive
    already divided by 100, choices as flags or an index. The record accepts any value; the engine
    clamps each one where it uses it.

    The defaults below are the only place the parameters' defaults are written: the parameter layout,
    the engine's rest state and LEARN's fallback proposal all read them from a default record. */
struct EngineSettings
{
    double target = -18.0;          // loudness target, LUFS
    double range = 9.0;             // largest lift or cut of the phrase rider, dB
    double speed = 0.5;             // phrase rider speed, 0..1
    double floor = -50.0;           // level below which nothing is lifted, dBFS
    double tight = 0.4;             // syllable leveler strength, 0..1 (Natural to Tight)
    bool mode = false;              // true = "Pre-Comp": steer to the compressor after the engine
    double compThreshold = -24.0;   // threshold of the following compressor, dBFS
    double compTargetGR = 4.0;      // gain reduction wanted from that compressor, dB
    bool latency = false;           // true = "Low Latency", false = "Studio"
    double lookahead = 15.0;        // lookahead in Studio mode, ms
    double deEss = 0.5;             // de-esser amount, 0..1
    double character = 0.0;         // saturation amount, 0..1
    std::int32_t characterType = 0; // 0 "Tube", 1 "Tape", 2 "Iron"
    bool zone = false;              // no-lift zone on
    double zoneLow = 200.0;         // lower edge of the no-lift zone, Hz
    double zoneHigh = 400.0;        // upper edge of the no-lift zone, Hz
    double zoneAmount = 0.5;        // how much less the zone is lifted, 0..1
    double input = 0.0;             // input gain, dB
    double output = 0.0;            // output gain, dB
    double mix = 1.0;               // wet share, 0..1
    bool bypass = false;
    bool delta = false; // output only the change the engine makes

    /** Field by field in declaration order, every field; doubles with plain ==, so a NaN field never
        compares equal (not even to a copy of itself). The engine skips recomputing coefficients only on
        equality, so a field left out here would be a setting the engine ignores. */
    bool operator== (const EngineSettings& other) const noexcept = default;

    /** The level the engine steers to, LUFS. Pre-Comp: compThreshold + 4/3 x compTargetGR clamped to
        -60..0; Standard: target clamped to -40..-6. The engine, the scope and the VU reference share it. */
    double referenceLevel() const noexcept;
};
} // namespace qln
