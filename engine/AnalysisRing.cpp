/*
 * Implements the single-writer ring of analysis frames. append writes a frame into slot count AND
 * indexMask with relaxed per-field atomic stores, then publishes count + 1 with a release store,
 * so a reader that loads writeCount() with acquire sees every field of each frame below it. frame
 * reads a slot back with relaxed per-field loads, so a slot being overwritten yields a mix of two
 * frames, not a torn word. clear puts every slot back to rest values and the count to 0.
 */
#include "engine/AnalysisRing.h"

#include "engine/RelaxedAtomics.h"

namespace qln
{
namespace
{
// Field-wise relaxed atomic copies; the release/acquire pair on the count orders them for readers.
void copyFrame (const AnalysisFrame& from, AnalysisFrame& to) noexcept
{
    storeRelaxed (to.inputPeakDb, from.inputPeakDb);
    storeRelaxed (to.inputLevelDb, from.inputLevelDb);
    storeRelaxed (to.inputShortLoudness, from.inputShortLoudness);
    storeRelaxed (to.inputBlockLoudness, from.inputBlockLoudness);
    storeRelaxed (to.belowFloor, from.belowFloor);
    storeRelaxed (to.outputPeakDb, from.outputPeakDb);
    storeRelaxed (to.outputLevelDb, from.outputLevelDb);
    storeRelaxed (to.outputShortLoudness, from.outputShortLoudness);
    storeRelaxed (to.outputBlockLoudness, from.outputBlockLoudness);
    storeRelaxed (to.gainDb, from.gainDb);
}
} // namespace

void AnalysisRing::append (const AnalysisFrame& frame) noexcept
{
    // Relaxed suffices here because only the writer ever stores count, so it reads its own last
    // value.
    const auto k = count.load (std::memory_order_relaxed);
    // The mask wraps the index: with capacity 16384, frame 16385 lands in slot 1 over frame 1.
    copyFrame (frame, frames[(size_t) (k & indexMask)]);
    // The store comes after the copy, so no reader's count ever covers a slot still being written.
    count.store (k + 1, std::memory_order_release);
}

AnalysisFrame AnalysisRing::frame (std::uint64_t k) const noexcept
{
    const auto& slot = frames[(size_t) (k & indexMask)];
    AnalysisFrame f;
    f.inputPeakDb = loadRelaxed (slot.inputPeakDb);
    f.inputLevelDb = loadRelaxed (slot.inputLevelDb);
    f.inputShortLoudness = loadRelaxed (slot.inputShortLoudness);
    f.inputBlockLoudness = loadRelaxed (slot.inputBlockLoudness);
    f.belowFloor = loadRelaxed (slot.belowFloor);
    f.outputPeakDb = loadRelaxed (slot.outputPeakDb);
    f.outputLevelDb = loadRelaxed (slot.outputLevelDb);
    f.outputShortLoudness = loadRelaxed (slot.outputShortLoudness);
    f.outputBlockLoudness = loadRelaxed (slot.outputBlockLoudness);
    f.gainDb = loadRelaxed (slot.gainDb);
    return f;
}

void AnalysisRing::clear() noexcept
{
    for (auto& f : frames)
        copyFrame (AnalysisFrame {}, f);
    count.store (0, std::memory_order_release);
}
} // namespace qln
