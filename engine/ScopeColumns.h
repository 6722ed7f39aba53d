#pragma once

#include "engine/ScopeData.h"

#include <cstdint>
#include <vector>

namespace qln
{
/** A ScopeData reduced to one summary per pixel column, the form the scope draws. Columns are fixed
    slots of absolute time (column number D covers frames ceil (D x A) .. ceil ((D + 1) x A) - 1 for A
    frames per column), so the picture moves in whole columns as frames arrive. */
struct ScopeColumns
{
    // Column maxima, dB or LUFS; -120 where nothing was measured.
    std::vector<float> inputPeakDb, inputLevelDb, inputShortLoudness;
    std::vector<float> outputPeakDb, outputLevelDb, outputShortLoudness;
    std::vector<float> gainDb;               // the newest processed gain in the column, dB
    std::vector<float> inputAverageLoudness; // loudness over 0.2 s either side of the column, LUFS
    std::vector<float> outputAverageLoudness;
    std::vector<std::uint8_t> belowFloor; // 1 when every entry of the column lies below Floor
    std::vector<std::uint8_t> hasOutput;  // 1 when the column holds processed entries
    std::int64_t firstColumn = 0;         // absolute column number of column 0

    /** Empties every vector; firstColumn 0. */
    void clear() noexcept;
};

/** Summarises `data` into `width` columns (at least 1) in `out`. The newest entry falls into the last
    column; the columns span `visibleFrames` entries when that is 1..length, else all entries. Column
    maxima of the peak, level and short-term traces (output ones only over processed entries), the
    newest processed gain, whether all is below Floor, and for a column with voice the mean block
    loudness over 0.2 s either side of its centre (-120 when under a third of those entries are voiced).
    Pure; allocates (message thread). */
void makeScopeColumns (ScopeColumns& out, const ScopeData& data, int width);
} // namespace qln
