#pragma once

#include "engine/EngineSettings.h"

namespace qln
{
/** The no-lift zone: a low-mid band that the engine lifts less than the rest of the signal.

    Holds the band edges, their geometric centre and the Q of the band-pass the engine designs from
    them. Plain data; any thread. */
struct ZoneBand
{
    static constexpr double restLowHz = EngineSettings {}.zoneLow; // the settings' default edges
    static constexpr double restHighHz = EngineSettings {}.zoneHigh;

    double low = restLowHz;   // lower edge, Hz
    double high = restHighHz; // upper edge, Hz
    double centre = 0.0;      // sqrt (low x high), Hz
    double q = 0.0;           // quality of the band-pass between the edges

    /** The engine's rest band, 200..400 Hz. */
    ZoneBand() noexcept;

    /** The band between two edges as given (no clamping; makeZoneBand() makes a sane band). */
    ZoneBand (double lowHz, double highHz) noexcept;

    /** The power change in dB at frequencyHz of holding the band back by amountDb: -amountDb at the
        centre, approaching 0 far from it; 0 when amountDb <= 0 or frequencyHz <= 0 (or either is NaN).
        For the zone display. */
    double responseDb (double amountDb, double frequencyHz) const noexcept;
};

/** The zone band for two edge settings in either order: the edges are limited to 100..1000 Hz (lower)
    and 150..1500 Hz (upper), and the band keeps their geometric centre but is at least a third of an
    octave and at most two octaves wide. An edge that is NaN counts as the rest band's edge. */
ZoneBand makeZoneBand (double lowHz, double highHz) noexcept;
} // namespace qln
