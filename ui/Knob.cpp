#include "ui/Knob.h"

#include "ui/HardwarePainters.h"
#include "ui/KeyboardFocus.h"
#include "ui/PaintingNotation.h"
#include "ui/Shading.h"

#include <cmath>

namespace qln::ui
{
using namespace notation;

namespace
{
// The arc: from 7:30 through 12 o'clock to 4:30, as the slider counts it (radians clockwise from 12,
// starting past a full turn so the start is below the end) and as the painters count it (around 0).
constexpr float arcStartRadians = 1.25f * pi, arcEndRadians = 2.75f * pi;
constexpr float arcSpanRadians = 1.5f * pi, arcHalfSpanRadians = 0.75f * pi;

constexpr int largeVariant = 0;
constexpr int largeDragPixels = 320, smallDragPixels = 240; // pixels of drag for the whole range
constexpr double velocitySensitivity = 0.35;
constexpr int velocityThresholdPixels = 1;
constexpr double velocityOffset = 0.0;

constexpr float radiusShareOfHalfSide = 0.66f; // the knob's radius in halves of the smaller side
constexpr float clickReach = 1.3f;             // clicks count this many radii out: the skirt is easy to miss

// Small knob, in knob radii unless named otherwise.
constexpr int knurlFacets = 40;
constexpr float knurlInnerShare = 0.8f, oddFacetShade = 0.75f, knurlContrast = 0.9f;
constexpr float faceShare = 0.8f;
constexpr int faceWedges = 72;
constexpr float wedgeOverlapRadians = 0.01f; // each wedge reaches under the next: no hairline seams
constexpr int latheRings = 5;
constexpr float latheRingSpacing = 5.5f; // ring k at k / 5.5 of the face's radius
constexpr float dimmedAlpha = 0.45f;

/** How much a surface facing `angle` catches the light from the upper left: 1 facing it, 0 facing away. */
float litness (float angle) { return (std::cos (angle + quarterPi) + 1.0f) / 2.0f; }

juce::Path pieSegment (juce::Point<float> centre, float radius, float fromAngle, float toAngle, float innerShare)
{
    juce::Path path;
    path.addPieSegment (squareAt (centre, 2.0f * radius), fromAngle, toAngle, innerShare);
    return path;
}

void drawSmallKnob (juce::Graphics& g, juce::Point<float> c, float r, float angle, bool dimmed)
{
    const auto body = squareAt (c, 2.0f * r);
    const auto pointer = direction (angle);

    drawEllipseShadow (g, body, { 0.1f * r, 0.17f * r }, 0.34f * r, 0.8f);
    drawEllipseShadow (g, body, { 0.015f * r, 0.035f * r }, 0.07f * r, 0.9f);

    // Knurled rim, turning with the value.
    const auto facetSpan = twoPi / static_cast<float> (knurlFacets);
    for (int i = 0; i < knurlFacets; ++i)
    {
        const auto from = angle + static_cast<float> (i) * facetSpan;
        const auto to = from + facetSpan;
        const auto shade = knurlContrast * litness ((from + to) / 2.0f) * (i % 2 == 1 ? oddFacetShade : 1.0f);
        g.setColour (juce::Colour (0xff2c2f33).interpolatedWith (juce::Colour (0xffd9dde2), shade));
        g.fillPath (pieSegment (c, r, from, to, knurlInnerShare));
    }
    g.setColour (withAlpha (black, 0.6f));
    g.drawEllipse (body, 0.8f);

    // Brushed face: a conical reflection that stays put while the knob turns.
    const auto face = faceShare * r;
    const auto wedgeSpan = twoPi / static_cast<float> (faceWedges);
    for (int i = 0; i < faceWedges; ++i)
    {
        const auto from = static_cast<float> (i) * wedgeSpan;
        const auto to = from + wedgeSpan + wedgeOverlapRadians;
        const auto d = (from + to) / 2.0f + quarterPi;
        const auto e = 0.3f * std::cos (2.0f * d) + 0.52f + 0.14f * std::cos (d);
        g.setColour (juce::Colour::fromFloatRGBA (0.93f * e, 0.95f * e, e, 1.0f));
        g.fillPath (pieSegment (c, face, from, to, 0.0f));
    }

    for (int k = 1; k <= latheRings; ++k)
    {
        g.setColour (withAlpha (k % 2 == 1 ? white : black, 0.06f));
        g.drawEllipse (squareAt (c, 2.0f * static_cast<float> (k) * face / latheRingSpacing), 0.6f);
    }

    g.setGradientFill (juce::ColourGradient (
        withAlpha (white, 0.5f), c.x - face, c.y - face, withAlpha (white, 0.0f), c.x, c.y, false));
    g.drawEllipse (squareAt (c, 2.0f * face), 0.9f);
    g.setGradientFill (juce::ColourGradient (
        withAlpha (black, 0.0f), c.x, c.y, withAlpha (black, 0.5f), c.x + 0.7f * r, c.y + 0.7f * r, false));
    g.drawEllipse (squareAt (c, 2.0f * face).reduced (0.4f), 0.9f);

    const juce::Point<float> highlight { c.x - 0.32f * r, c.y - 0.36f * r };
    g.setGradientFill (juce::ColourGradient (
        withAlpha (white, 0.5f), highlight, withAlpha (white, 0.0f), { c.x - 0.1f * r, c.y - 0.36f * r }, true));
    g.fillEllipse (squareAt (highlight, 0.44f * r));

    // Pointer line: a light catch under a dark groove.
    const auto from = c + pointer * (0.12f * r), to = c + pointer * (0.74f * r);
    const juce::Point<float> catchLight { 0.6f, 0.6f };
    g.setColour (withAlpha (white, 0.55f));
    g.drawLine ({ from + catchLight, to + catchLight }, juce::jmax (0.07f * r, 1.0f));
    g.setColour (juce::Colour (0xff17191c));
    g.drawLine ({ from, to }, juce::jmax (0.08f * r, 1.1f));

    if (dimmed)
    {
        g.setColour (withAlpha (black, dimmedAlpha));
        g.fillEllipse (body);
    }
}
} // namespace

Knob::Knob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, int variantToUse)
    : variant (variantToUse)
    , parameter (state.getParameter (parameterId))
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setRotaryParameters (arcStartRadians, arcEndRadians, true);
    setMouseDragSensitivity (variant == largeVariant ? largeDragPixels : smallDragPixels);
    // Linear by default; Ctrl swaps to velocity mode for the moment the key is held.
    setVelocityModeParameters (
        velocitySensitivity, velocityThresholdPixels, velocityOffset, true, juce::ModifierKeys::ctrlModifier);
    setVelocityBasedMode (false);
    setScrollWheelEnabled (true);

    jassert (parameter != nullptr); // the id must name a parameter of the state
    if (parameter != nullptr)
    {
        attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, *this, nullptr);
        // Alt-click returns to the default too, as the framework does by default.
        setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()));
    }

    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    neverTakeKeyboardFocus (*this); // turned with the mouse; the arrow keys stay the host's
}

Knob::~Knob()
{
    // The attachment listens to the slider and the parameter: it goes before either.
    attachment.reset();
}

float Knob::valueToAngle()
{
    const auto proportion = juce::jlimit (0.0, 1.0, valueToProportionOfLength (getValue()));
    return static_cast<float> (proportion) * arcSpanRadians - arcHalfSpanRadians;
}

bool Knob::hitTest (int x, int y)
{
    const auto reach =
        static_cast<float> (juce::jmin (getWidth(), getHeight())) * 0.5f * radiusShareOfHalfSide * clickReach;
    const auto centre = getLocalBounds().toFloat().getCentre();
    return centre.getDistanceFrom ({ static_cast<float> (x), static_cast<float> (y) }) <= reach;
}

void Knob::paint (juce::Graphics& g)
{
    const auto radius = static_cast<float> (juce::jmin (getWidth(), getHeight())) * 0.5f * radiusShareOfHalfSide;
    const auto centre = getLocalBounds().toFloat().getCentre();

    if (variant == largeVariant)
        drawBigKnob (g, centre, radius, valueToAngle(), ! dimmed);
    else
        drawSmallKnob (g, centre, radius, valueToAngle(), dimmed);
}
} // namespace qln::ui
