#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qln::ui
{
/** The product's about card: a full-panel overlay that dims the faceplate and shows a small paper card
    (460 x 360, centred, not scaled with the overlay) with the maker's word, the product name, model,
    version and format, a short description and the credits.

    The faceplate adds it hidden over the whole panel and shows it (giving it the keyboard focus). Any
    click, on the card too, or a plain Escape hides it again; it keeps nothing between showings. Message
    thread only. */
class AboutOverlay : public juce::Component
{
public:
    AboutOverlay();
    ~AboutOverlay() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    /** Escape without Shift, Ctrl or Alt hides the overlay and is consumed; every other key is not. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** The card in the overlay's coordinates. */
    juce::Rectangle<float> cardArea() const noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutOverlay)
};
} // namespace qln::ui
