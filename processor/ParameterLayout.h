#pragma once

#include "engine/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace qln
{
/** The 23 parameters in the order hosts see them, which is also the order of every value list: 22
    controls and "gainOut", the gain read-out the processor writes. The four zone parameters carry
    version hint 2 (they came later), all others 1. Float parameters map linearly with their step as
    the interval; the zone edges map logarithmically in whole hertz. These normalised mappings are a
    stored format: A/B slots, undo entries and states hold normalised values.

    The identifiers are parameterIds; each engine parameter's default is its EngineSettings default.
    Slots, undo entries and saved states hold their values by position, so a new parameter is appended
    at the end of the layout (and of parameterIds and engineFields), never inserted.

    QlnProcessor::createParameterLayout forwards here. Message thread; allocates. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace qln
