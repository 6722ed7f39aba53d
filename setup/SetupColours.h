#pragma once

#include <juce_graphics/juce_graphics.h>

/** The setup's own colours: it shares the UI kit's faces and helpers, not its palette. */
namespace qln::setup::colours
{
inline const juce::Colour light { 0xffe9e5da };      // titles, current step, text on dark plates
inline const juce::Colour body { 0xffb3aea3 };       // body text, field labels, highlighted outlines
inline const juce::Colour dim { 0xff8d8a83 };        // hints, later steps, disabled labels
inline const juce::Colour accent { 0xffffa21f };     // amber: primary plates, ticks, bars, focus
inline const juce::Colour alert { 0xffe0503c };      // the error page's bar
inline const juce::Colour outline { 0xff3a3c41 };    // field and track outlines
inline const juce::Colour background { 0xff1b1c1f }; // the window
inline const juce::Colour well { 0xff0d0e10 };       // fields, tick boxes, the progress track
} // namespace qln::setup::colours
