#pragma once

#include "engine/AnalysisRing.h"
#include "engine/EngineSettings.h"

#include <cstdint>
#include <vector>

namespace qln
{
/** The newest analysis frames of an engine as one trace per frame field, with the output side of each
    entry taken from the frame that lies the engine's latency later, so that input and output line up.

    Made by the editor from the processor's ring while live and by the preview thread from its own
    engine; once shared through std::shared_ptr it is never changed again, so any thread may read it. */
struct ScopeData
{
    double secondsPerFrame = 0.001; // length of one entry, s
    int latencyFrames = 0;          // engine latency, frames
    bool isPreview = false;         // made by the preview renderer
    EngineSettings settings;        // the settings it was made with

    // Ten traces of equal length, one per AnalysisFrame field, in its order. dB fields rest at -120.
    std::vector<float> inputPeakDb, inputLevelDb, inputShortLoudness, inputBlockLoudness;
    std::vector<std::uint8_t> belowFloor; // 0 or 1
    std::vector<float> outputPeakDb, outputLevelDb, outputShortLoudness, outputBlockLoudness, gainDb;

    int processedLength = 0;     // entries before this index have valid output values
    std::int64_t firstFrame = 0; // the ring's frame number of entry 0 (negative when the ring was short)
    int visibleFrames = 0;       // live: frames that span the scope's width; 0 means all entries

    /** The empty record: all traces empty. */
    ScopeData() = default;

    /** Every trace becomes `numEntries` rest values (-120 dB, gain 0 dB, below Floor); nothing is
        processed yet. A negative count means 0. Allocates. */
    void resizeTraces (int numEntries);

    /** Takes over every field of `other`, traces by move (for a record built on the stack that becomes
        the shared one). `other` is left valid but unspecified. */
    void moveFrom (ScopeData& other) noexcept;

    /** Length of the traces. */
    int numEntries() const noexcept { return (int) inputPeakDb.size(); }
};

/** Copies the newest frames of `ring` into `out` (replacing all it held): `numEntries` entries, the
    newest frame in the last entry and rest values before the oldest frame available. The output side
    of the entry of frame k comes from frame k + `latencyFrames` (a negative latency counts as 0) while
    that frame exists; `processedLength` ends after the last such entry; `firstFrame` is
    writeCount - numEntries.

    Pure apart from reading the ring: it reads writeCount once and may race the ring's writer, in which
    case its oldest frames may be newer ones; nothing tears. Allocates (message or preview thread). */
void makeScopeData (
    ScopeData& out, const AnalysisRing& ring, int numEntries, int latencyFrames, double secondsPerFrame);

/** The q-th fraction (0..1, clamped) of `values`, interpolating linearly between neighbours after
    sorting; -120 for no values. Takes its vector by value because it sorts it. */
double percentile (std::vector<double> values, double q);

/** The value of rank round((size - 1) x q) among `values` (half away from zero, clamped to the valid
    ranks), found by partial selection; -120 for no values. Takes its vector by value because it
    reorders it. */
float quantile (std::vector<float> values, double q);
} // namespace qln
