#include "ui/BatToggle.h"

#include "ui/HardwarePainters.h"
#include "ui/KeyboardFocus.h"

namespace qln::ui
{
namespace
{
constexpr float onThreshold = 0.5f;
constexpr float leverSizeOfHeight = 0.35f; // the lever and its ball reach about 0.85 of its size past the centre
} // namespace

BatToggle::BatToggle (juce::RangedAudioParameter& parameterToControl)
    : parameter (parameterToControl)
    , attachment (
          parameterToControl, [this] (float plainValue) { parameterChanged (plainValue); }, nullptr)
{
    attachment.sendInitialUpdate();
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    neverTakeKeyboardFocus (*this);
}

BatToggle::~BatToggle() = default;

void BatToggle::parameterChanged (float plainValue)
{
    const auto nowUp = plainValue < onThreshold;

    if (nowUp != up)
    {
        up = nowUp;
        repaint();
    }
}

void BatToggle::paint (juce::Graphics& g)
{
    const auto size =
        juce::jmin (static_cast<float> (getHeight()) * leverSizeOfHeight, static_cast<float> (getWidth()) / 2.0f);
    drawBatHandle (g, getLocalBounds().toFloat().getCentre(), size, up);
}

void BatToggle::mouseDown (const juce::MouseEvent&)
{
    // The lever moves when the parameter answers, through the callback.
    attachment.setValueAsCompleteGesture (up ? 1.0f : 0.0f);
}
} // namespace qln::ui
