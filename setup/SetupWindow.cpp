/*
 * Builds the setup program's borderless window, which owns a SetupComponent and quits the program
 * when the component's own close callback runs.
 */
#include "setup/SetupWindow.h"

#include "setup/SetupColours.h"

namespace qln::setup
{
SetupWindow::SetupWindow (Engine& engine)
    : juce::DocumentWindow ("norvo Quillon Setup", colours::background, 0, true)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);
    setContentOwned (new SetupComponent (engine, [] { juce::JUCEApplicationBase::quit(); }), true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void SetupWindow::closeButtonPressed() { juce::JUCEApplicationBase::quit(); }

SetupComponent& SetupWindow::getSetupComponent()
{
    auto* content = dynamic_cast<SetupComponent*> (getContentComponent());
    jassert (content != nullptr); // the constructor puts one there and nothing replaces it
    return *content;
}
} // namespace qln::setup
