/*
 * Copies the meter record between the engine's working copy and a shared instance, one relaxed
 * atomic store or load per 32-bit field. Each field is atomic on its own and nothing orders the
 * fields against one another, so a loaded copy may combine fields from different blocks.
 */
#include "engine/EngineMeters.h"

#include "engine/RelaxedAtomics.h"

namespace qln
{
// A field added to EngineMeters must be added here and in loadFrom, or readers keep seeing its
// default.
void EngineMeters::storeTo (EngineMeters& shared) const noexcept
{
    storeRelaxed (shared.gainDb, gainDb);
    storeRelaxed (shared.phraseLoudness, phraseLoudness);
    storeRelaxed (shared.shortLoudness, shortLoudness);
    storeRelaxed (shared.referenceLevel, referenceLevel);
    storeRelaxed (shared.belowFloor, belowFloor);
    storeRelaxed (shared.inputLoudness, inputLoudness);
    storeRelaxed (shared.outputLoudness, outputLoudness);
    storeRelaxed (shared.deEssDb, deEssDb);
    storeRelaxed (shared.characterDrive, characterDrive);
    storeRelaxed (shared.zoneHoldBackDb, zoneHoldBackDb);
}

EngineMeters EngineMeters::loadFrom (const EngineMeters& shared) noexcept
{
    // Starts from the defaults, but every field is overwritten below.
    EngineMeters m;
    m.gainDb = loadRelaxed (shared.gainDb);
    m.phraseLoudness = loadRelaxed (shared.phraseLoudness);
    m.shortLoudness = loadRelaxed (shared.shortLoudness);
    m.referenceLevel = loadRelaxed (shared.referenceLevel);
    m.belowFloor = loadRelaxed (shared.belowFloor);
    m.inputLoudness = loadRelaxed (shared.inputLoudness);
    m.outputLoudness = loadRelaxed (shared.outputLoudness);
    m.deEssDb = loadRelaxed (shared.deEssDb);
    m.characterDrive = loadRelaxed (shared.characterDrive);
    m.zoneHoldBackDb = loadRelaxed (shared.zoneHoldBackDb);
    return m;
}
} // namespace qln
