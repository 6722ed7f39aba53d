#pragma once

#include "ui/harness/ProbingRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qln::ui::test
{
/** What a painting produced: its pixels and the text lines it drew. */
struct Rendering
{
    juce::Image image;
    std::vector<DrawnText> texts;
};

/** The first of `texts` that reads exactly `text`, or null when none does. */
const DrawnText* findText (const std::vector<DrawnText>& texts, const juce::String& text);

/** Paints into a transparent ARGB image of round (width x scale) x round (height x scale) pixels; `paint`
    draws in design units (the graphics context is scaled), as the editor's painters do. */
Rendering renderPainting (int width, int height, float scale, const std::function<void (juce::Graphics&)>& paint);

/** Paints a component and its children at `scale`, as the screen would show it. */
Rendering renderComponent (juce::Component& component, float scale);

/** Where snapshots go: the folder in the environment variable QLN_SNAPSHOT_DIR when it is set, else
    snapshots/ in the build folder. */
juce::File snapshotDirectory();

/** Writes `image` as <name>.png into the snapshot folder for people to look at (snapshots are not
    compared). Returns an empty string on success, else what went wrong. */
juce::String writeSnapshot (const juce::Image& image, const juce::String& name);

/** The smallest rectangle of pixels whose alpha exceeds `threshold` (empty when there is none). */
juce::Rectangle<int> inkBounds (const juce::Image& image, int threshold = 0);

/** True when every pixel of the image is fully transparent. */
bool isBlank (const juce::Image& image);
} // namespace qln::ui::test
