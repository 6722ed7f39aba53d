#pragma once

#include "setup/Engine.h"
#include "setup/SetupWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qln::setup
{
/** The setup program's application object. Its initialise reads the command line and does one of: render
    a page to a PNG file; relaunch itself with administrator rights; relaunch a temporary copy of itself
    when it is the installed copy; open the setup window; run one operation silently with a log. The same
    program serves a first installation, the update hand-off of the plug-in and the standalone program,
    the "norvo Quillon Setup" menu entry, the uninstall entry (--uninstall) and scripted use. Message thread. */
class SetupApp : public juce::JUCEApplication
{
public:
    SetupApp() = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    /** Renders the page `pageName` of a fresh SetupComponent at `scaleText` (a number, clamped to 0.5..4;
        empty: 1) into the PNG file `file`. A file that cannot be written is left absent. */
    static void writeSnapshot (
        Engine& engine, const juce::String& pageName, const juce::String& scaleText, const juce::File& file);

    /** With --uninstall, the window opens on the uninstall page of the installation as it is. */
    static void openStartPage (SetupComponent& component, const juce::StringArray& arguments);

    /** The private folder prefix of the temporary copy. */
    static constexpr const char* temporaryCopyPrefix = "norvo-quillon-setup-";

private:
    void finishWith (int exitCode);

    std::unique_ptr<Engine> engine;
    std::unique_ptr<SetupWindow> window;

    JUCE_DECLARE_NON_COPYABLE (SetupApp)
};
} // namespace qln::setup
