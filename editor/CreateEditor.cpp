#include "editor/QlnEditor.h"
#include "processor/QlnProcessor.h"

namespace qln
{
// Defined beside the editor, not in the processor library: the processor knows nothing of the editor, and
// every program that links the processor links the editor too, so this is the one definition.
juce::AudioProcessorEditor* QlnProcessor::createEditor() { return new QlnEditor (*this); }
} // namespace qln
