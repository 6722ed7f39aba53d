#pragma once

#include "engine/EngineSettings.h"

#include <atomic>
#include <cstdint>

namespace qln
{
/** What the engine reports once per block for the meters and lamps: ten 32-bit values. The engine writes
    them at the end of every block; the editor reads them without a lock. Every field is one 32-bit word
    accessed atomically (store() and load() below), so a reader may mix values of different blocks but
    never sees a torn value. */
struct EngineMeters
{
    float gainDb = 0.0f;            // gain applied, dB, after the boost limiter's reduction
    float phraseLoudness = -120.0f; // input detector's phrase loudness, LUFS; -120 without a valid phrase
    float shortLoudness = -120.0f;  // input detector's 30 ms loudness, LUFS
    // EngineSettings::referenceLevel of the current settings; the default settings steer to their target
    float referenceLevel = (float) EngineSettings {}.target;
    std::uint32_t belowFloor = 1;   // 1 while the input's voice activity is 0
    float inputLoudness = -120.0f;  // input loudness averaged over 50 ms, LUFS
    float outputLoudness = -120.0f; // output loudness averaged over 50 ms, LUFS
    float deEssDb = 0.0f;           // current de-esser reduction, dB
    float characterDrive = 0.0f;    // how hard the character stage is driven, 0..1.5
    float zoneHoldBackDb = 0.0f;    // how much less the no-lift zone is lifted right now, dB

    /** [writer] Copies every field into `shared` with relaxed atomic 32-bit stores. */
    void storeTo (EngineMeters& shared) const noexcept;

    /** [any thread] A copy of `shared` read with relaxed atomic 32-bit loads. */
    static EngineMeters loadFrom (const EngineMeters& shared) noexcept;
};

static_assert (sizeof (EngineMeters) == 10 * 4, "ten 32-bit words");
static_assert (std::atomic_ref<float>::is_always_lock_free && std::atomic_ref<std::uint32_t>::is_always_lock_free);
} // namespace qln
