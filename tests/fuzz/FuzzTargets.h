#pragma once

#include "FuzzLoop.h"

namespace qln::fuzz
{
/** Each reader of outside documents with its seeds and checks. Files the readers need live below
    `folder`, which the caller creates and removes. */
Target stateTarget();
Target presetTarget (const juce::File& folder);
Target installRecordTarget (const juce::File& folder);
Target registryStoreTarget (const juce::File& folder);
Target updateStateTarget (const juce::File& folder);
Target manifestTarget();
} // namespace qln::fuzz
