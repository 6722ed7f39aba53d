#pragma once

#include "setup/Engine.h"
#include "setup/SetupComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qln::setup
{
/** The setup program's only window: no title bar and no title-bar buttons, since its content draws its
    own title area, closes the program through its own buttons and lets the user drag the window by its
    background. Centred at the content's size (800 by 520). Message thread. */
class SetupWindow : public juce::DocumentWindow
{
public:
    explicit SetupWindow (Engine& engine);

    void closeButtonPressed() override;

    SetupComponent& getSetupComponent();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetupWindow)
};
} // namespace qln::setup
