#include "ui/harness/ProbingRenderer.h"

namespace qln::ui::test
{
ProbingRenderer::ProbingRenderer (const juce::Image& target)
    : juce::LowLevelGraphicsSoftwareRenderer (target)
{
}

void ProbingRenderer::textDrawn (const juce::String& text, juce::Rectangle<float> inkBox, bool fits)
{
    drawn.push_back ({ text, inkBox, inkBox.transformedBy (currentTransform()), fits });
}

juce::AffineTransform ProbingRenderer::currentTransform() const { return stack->transform.getTransform(); }
} // namespace qln::ui::test
