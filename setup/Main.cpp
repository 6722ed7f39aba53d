// The setup program's entry: the framework's application entry creates the SetupApp, calls initialise,
// runs the message loop and calls shutdown.

#include "setup/SetupApp.h"

START_JUCE_APPLICATION (qln::setup::SetupApp)
