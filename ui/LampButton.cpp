#include "ui/LampButton.h"

#include "ui/HardwarePainters.h"
#include "ui/KeyboardFocus.h"

namespace qln::ui
{
namespace
{
constexpr float onThreshold = 0.5f;
constexpr int glowMargin = 18; // room around the lens for the glow, on every side
constexpr int bezelWidth = 3;  // the frame around the lens, which takes clicks too
constexpr int clickMargin = glowMargin - bezelWidth;
constexpr float pressedDropUnits = 1.0f;
} // namespace

LampButton::LampButton (const juce::String& labelToShow, juce::Colour lampColour)
    : label (labelToShow)
    , colour (lampColour)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    neverTakeKeyboardFocus (*this);
}

LampButton::LampButton (
    const juce::String& labelToShow, juce::Colour lampColour, juce::RangedAudioParameter& parameterToToggle)
    : LampButton (labelToShow, lampColour)
{
    parameter = &parameterToToggle;
    attachment = std::make_unique<juce::ParameterAttachment> (
        parameterToToggle, [this] (float plainValue) { parameterChanged (plainValue); }, nullptr);
    attachment->sendInitialUpdate();
}

LampButton::~LampButton()
{
    // The attachment calls back into this key: it goes first.
    attachment.reset();
}

void LampButton::parameterChanged (float plainValue)
{
    const auto nowOn = plainValue >= onThreshold;

    if (nowOn != on)
    {
        on = nowOn;
        repaint();
    }
}

juce::Rectangle<float> LampButton::lensArea() const
{
    return { static_cast<float> (glowMargin), static_cast<float> (glowMargin),
        static_cast<float> (juce::jmax (0, getWidth() - 2 * glowMargin)),
        static_cast<float> (juce::jmax (0, getHeight() - 2 * glowMargin)) };
}

void LampButton::paint (juce::Graphics& g)
{
    const auto lens = lensArea().translated (0.0f, pressed ? pressedDropUnits : 0.0f);
    drawLampButton (g, lens, on ? glow : 0.0f, colour, label);
}

bool LampButton::hitTest (int x, int y)
{
    const auto lens = lensArea().toNearestInt();
    return x >= clickMargin && y >= clickMargin && x < clickMargin + lens.getWidth() + 2 * bezelWidth
           && y < clickMargin + lens.getHeight() + 2 * bezelWidth;
}

void LampButton::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void LampButton::mouseUp (const juce::MouseEvent& event)
{
    pressed = false;
    repaint();

    const auto position = event.getPosition();

    if (! hitTest (position.x, position.y))
        return;

    if (attachment != nullptr)
        attachment->setValueAsCompleteGesture (on ? 0.0f : 1.0f);

    if (onClick != nullptr)
        onClick();
}
} // namespace qln::ui
