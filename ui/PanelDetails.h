#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace qln::ui
{
/** One labelled mark of a dial scale. */
struct ScaleMark
{
    float fraction = 0.0f; // 0 at the scale's start angle, 1 at its end angle
    juce::String text;
};

/** A slotted panel screw with head radius `radius` at `centre`, in its recess, with its slots turned a
    little off square. Restores the rotation it adds. Message thread, like every painter here. */
void drawScrew (juce::Graphics& g, juce::Point<float> centre, float radius);

/** A round well sunk into the panel (a pill when `area` is not square) with a screw in its middle. */
void drawScrewWell (juce::Graphics& g, juce::Rectangle<float> area);

/** A line engraved into metal: a dark cut, a light floor and a thin catch-light, `thickness` wide. */
void drawEngravedLine (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, float thickness);

/** The printed scale of a dial around `centre`: numTicks + 1 minor ticks evenly from startAngle to endAngle
    (radians clockwise from 12 o'clock) between innerRadius and 55 % of the way to outerRadius, and for
    each mark a full tick to outerRadius with its text centred at labelRadius (reported to a TextProbe
    context). numTicks below 1 counts as 1. */
void drawDialScale (juce::Graphics& g, juce::Point<float> centre, float innerRadius, float outerRadius,
    float startAngle, float endAngle, int numTicks, const std::vector<ScaleMark>& marks, float labelRadius,
    const juce::Font& font, juce::Colour colour);

/** A panel sunk into the faceplate: a bevelled rim `rim` wide around `area`, a near-black floor with
    corner `cornerRadius` and an inner shadow gathered along the top. */
void drawInsetPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, float rim);
} // namespace qln::ui
