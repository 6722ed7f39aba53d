#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qln::ui
{
/** Makes `component` one that never holds the keyboard focus: it does not want it, and a click on it
    moves it nowhere. A plug-in's keys belong to the host; a framework button that kept the focus after a
    click would take the next Return (or Tab, then Return) as another click, and a click that moved the
    focus up to the window could hand it to a button of the host's or the wrapper's. The controls still
    work with the mouse; typed fields (a readout's value, the preset name) take the focus while they are
    open, and the cards while they are shown. */
inline void neverTakeKeyboardFocus (juce::Component& component)
{
    component.setWantsKeyboardFocus (false);
    component.setMouseClickGrabsKeyboardFocus (false);
}

/** Makes every button of the window that `component` sits in, outside `component` itself, one that never
    holds the keyboard focus. For the buttons a plug-in wrapper puts around its editor (the standalone
    program's Options button, title bar buttons and muted-input notice): one that kept the focus after a
    click, or that Tab reached, would take the next Return as another click. */
inline void keepKeyboardFocusOffButtonsAround (juce::Component& component)
{
    const std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        if (&c == &component)
            return;

        if (auto* button = dynamic_cast<juce::Button*> (&c))
            neverTakeKeyboardFocus (*button);

        for (auto* child : c.getChildren())
            visit (*child);
    };

    visit (*component.getTopLevelComponent());
}

/** Lets go of the keyboard focus when `component` or one of its children holds it, so that nothing of the
    plug-in holds it. For a field or card about to be hidden: hiding it would hand the focus to the
    nearest component up its parents that takes it, which in the standalone program can be a button of
    the framework's wrapper. */
inline void releaseKeyboardFocus (juce::Component& component)
{
    if (component.hasKeyboardFocus (true))
        component.giveAwayKeyboardFocus();
}
} // namespace qln::ui
