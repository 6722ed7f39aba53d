#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qln::test
{
/** The on-screen pixels of the first viewable window on the display whose title (WM_NAME) is `title`,
    searched through the whole window tree; a null image when there is none (or no display). Only the
    part that lies on the screen is copied. Opens a display connection of its own. */
juce::Image captureWindowTitled (const juce::String& title);
} // namespace qln::test
