#pragma once

#include <juce_graphics/juce_graphics.h>

#include <QlnFontData.h> // the seven embedded faces: JostMedium_ttf, JostMedium_ttfSize, ... in qln::ui::fonts

namespace qln::ui::fonts
{
/** A font of one of the seven embedded faces at `height` (a juce::Font height: ascent + descent, in the
    caller's units), e.g. get (fonts::JostBold_ttf, fonts::JostBold_ttfSize, 12.88f).

    The face is keyed by the address of its data alone; `size` is read only the first time a face is
    asked for, when its typeface is created. Every later call is a map lookup and a font copy, so paint
    routines call this freely. The typefaces live until the framework deletes its DeletedAtShutdown
    objects; a call after that builds them again.

    Message thread only: just the creation of the cache is locked, its map is not. */
juce::Font get (const void* data, int size, float height);

// The seven faces by name, for painters that know which face they draw with.
inline juce::Font jostMedium (float height) { return get (JostMedium_ttf, JostMedium_ttfSize, height); }
inline juce::Font jostSemiBold (float height) { return get (JostSemiBold_ttf, JostSemiBold_ttfSize, height); }
inline juce::Font jostBold (float height) { return get (JostBold_ttf, JostBold_ttfSize, height); }
inline juce::Font dmMonoRegular (float height) { return get (DMMonoRegular_ttf, DMMonoRegular_ttfSize, height); }
inline juce::Font dmMonoMedium (float height) { return get (DMMonoMedium_ttf, DMMonoMedium_ttfSize, height); }
inline juce::Font ibmPlexSansCondensedBold (float height)
{
    return get (IBMPlexSansCondensedBold_ttf, IBMPlexSansCondensedBold_ttfSize, height);
}
inline juce::Font archivoExpandedBlack (float height)
{
    return get (ArchivoExpandedBlack_ttf, ArchivoExpandedBlack_ttfSize, height);
}
} // namespace qln::ui::fonts
