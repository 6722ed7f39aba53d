#pragma once

namespace qln
{
/** The parameter identifiers, each written here once: the layout creates its parameters under these
    names, the engine's field table finds its fields by them, and plug-in states and preset files store
    values under them, so an identifier never changes.

    They stand in the order the layout creates the parameters, which is the order hosts see and the
    order of every value list. A/B slots, undo entries and the slots of saved states hold values by
    position, and hosts address automation by index: a new parameter is appended at the end, never
    inserted, and none is removed or moved. */
namespace parameterIds
{
inline constexpr const char* target = "target";
inline constexpr const char* range = "range";
inline constexpr const char* speed = "speed";
inline constexpr const char* floor = "floor";
inline constexpr const char* tight = "tight";
inline constexpr const char* mode = "mode";
inline constexpr const char* compThreshold = "compThreshold";
inline constexpr const char* compTargetGR = "compTargetGR";
inline constexpr const char* latency = "latency";
inline constexpr const char* lookahead = "lookahead";
inline constexpr const char* deEss = "deEss";
inline constexpr const char* character = "character";
inline constexpr const char* characterType = "characterType";
inline constexpr const char* input = "input";
inline constexpr const char* output = "output";
inline constexpr const char* mix = "mix";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* delta = "delta";
inline constexpr const char* gainOut = "gainOut"; // the processor's gain read-out: no engine field takes it
inline constexpr const char* zone = "zone";
inline constexpr const char* zoneLow = "zoneLow";
inline constexpr const char* zoneHigh = "zoneHigh";
inline constexpr const char* zoneAmount = "zoneAmount";
} // namespace parameterIds
} // namespace qln
