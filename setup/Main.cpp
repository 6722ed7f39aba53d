// The setup program's entry: the process's own argument bytes are checked first, then the framework's
// application entry creates the SetupApp, calls initialise, runs the message loop and calls shutdown.

#include "setup/CommandLine.h"
#include "setup/SetupApp.h"

#include <cstdio>

namespace
{
juce::JUCEApplicationBase* createSetupApp() { return new qln::setup::SetupApp(); }
} // namespace

int main (int argc, char* argv[])
{
    // Before any argument becomes a juce::String: broken UTF-8 or control characters in a path are
    // refused here, never handed to the path functions.
    for (int i = 1; i < argc; ++i)
    {
        if (! qln::setup::isPlainArgument (argv[i]))
        {
            std::fprintf (
                stderr, "Argument %d is not UTF-8 text without control characters.\n\n%s", i, qln::setup::usageText);
            return 1;
        }
    }

    juce::JUCEApplicationBase::createInstance = &createSetupApp;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
