// The faceplate in real windows on the display (Xvfb in CI): the VST3 module's editor opened and closed by
// the framework's VST3 host, and the standalone program started as a user starts it, with a screenshot of
// its window for people to look at. Skipped without a display.
#include "Vst3Testing.h"
#include "WindowCapture.h"
#include "support/ScopedVariable.h"
#include "support/TestRoot.h"
#include "update/LoopbackServer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace qln::ui::test
{
void installForgivingXErrorHandler();
}

namespace qln
{
namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr int faceplateMinWidth = 870, faceplateMinHeight = 720; // the editor at its smallest scale

bool hasDisplay() { return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty(); }

void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    // What was queued before is handled even when a busy machine has used up the time already.
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

/** A home folder of its own (settings, presets, the update state) and an update service nobody answers
    at: the programs' quiet check never reaches the real one. */
struct QuietHome
{
    test::TestRoot home;
    test::ScopedVariable homeVariable { "HOME", home.folder.getFullPathName().toRawUTF8() };
    test::ScopedVariable updateUrl { "QLN_UPDATE_URL",
        ("http://127.0.0.1:" + juce::String (test::LoopbackServer::closedPort()) + "/latest.json").toRawUTF8() };
};

/** The built bundle's plug-in as the framework's VST3 hosting makes it, prepared to play; null, with
    `error` said, when the bundle does not hold exactly one. */
std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin (juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, test::vst3Bundle().getFullPathName());
    if (found.size() != 1)
    {
        error = juce::String (found.size()) + " plug-ins found in " + test::vst3Bundle().getFullPathName();
        return {};
    }

    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    if (instance != nullptr)
        instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

/** How many different colours an image shows: a blank or single-colour window has a handful. */
int distinctColours (const juce::Image& image)
{
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return (int) colours.size();
}

/** The built plug-in as a host has it, with its editor open in a host window on the display, in a quiet
    home; closing the editor and releasing the plug-in are each followed by the messages they post.
    Skipped without a display. */
class Vst3Editor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "needs a display: run under xvfb-run (as the project's test command does)";

        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ui::test::installForgivingXErrorHandler();
        quiet = std::make_unique<QuietHome>();

        juce::String error;
        instance = loadBuiltPlugin (error);
        ASSERT_NE (instance, nullptr) << error;
        ASSERT_TRUE (instance->hasEditor());

        editor.reset (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    void TearDown() override
    {
        if (gui == nullptr)
            return;

        editor.reset();
        pumpMessages (200);

        if (instance != nullptr)
        {
            instance->releaseResources();
            instance.reset();
            pumpMessages (200);
        }
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<QuietHome> quiet;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

juce::String writePng (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File (QLN_BINARY_DIR).getChildFile ("snapshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
        return "cannot write " + file.getFullPathName();
    return {};
}

// A host opens the plug-in's editor in its window, shows it for a while and closes it, then releases the
// plug-in: the faceplate comes up at a faceplate size and everything goes without a fault.
TEST_F (Vst3Editor, OpensInAHostWindowAndClosesCleanly)
{
    pumpMessages (1000);

    EXPECT_TRUE (editor->isShowing());
    EXPECT_GE (editor->getWidth(), faceplateMinWidth);
    EXPECT_GE (editor->getHeight(), faceplateMinHeight);
    EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 1160.0 / 960.0, 0.01)
        << editor->getWidth() << " x " << editor->getHeight();
}

// The editor tells the host its size constraints (resizable, the faceplate's aspect, 75 to 200 %): a
// host that asks for another size through the VST3 size-constraint call gets the nearest one that keeps
// the aspect within those limits.
TEST_F (Vst3Editor, ReportsItsSizeConstraintsToTheHost)
{
    // The framework's host window asks the plug-in's view (canResize, checkSizeConstraint) on every resize.
    pumpMessages (500);

    struct Case
    {
        int width, height;
        const char* why;
    };
    const Case cases[] = {
        { 1400, 800, "too wide: the aspect is kept" },
        { 900, 1300, "too tall: the aspect is kept" },
        { 400, 300, "too small: 75 % at least" },
        { 4000, 3000, "too large: 200 % at most" },
    };

    for (const auto& c : cases)
    {
        editor->setSize (c.width, c.height);
        pumpMessages (100);
        const auto w = editor->getWidth(), h = editor->getHeight();
        EXPECT_NEAR ((double) w / h, 1160.0 / 960.0, 0.005) << c.why << ": " << w << " x " << h;
        EXPECT_GE (w, faceplateMinWidth) << c.why;
        EXPECT_GE (h, faceplateMinHeight) << c.why;
        EXPECT_LE (w, 2320) << c.why;
        EXPECT_LE (h, 1920) << c.why;
    }

    // The framework's embedding posts a call to itself for every resize of the plug-in's window that
    // it does not guard against its own deletion: let those run while it still exists.
    pumpMessages (1000);
}

// The standalone program as a user starts it: its window comes up with the faceplate; a screenshot of the
// real window goes into build/snapshots/standalone-window.png.
TEST (StandaloneProgram, StartsAndShowsTheFaceplate)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run (as the project's test command does)";

    const juce::File program (QLN_STANDALONE);
    ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName();

    const QuietHome quiet; // the child inherits both variables
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { program.getFullPathName() }, 0));

    // Until the window is there and painted (a bare window shows a few colours, the faceplate thousands).
    juce::Image shot;
    for (int waited = 0; waited < 30000 && child.isRunning(); waited += 250)
    {
        shot = test::captureWindowTitled ("norvo Quillon");
        if (shot.isValid() && shot.getWidth() >= faceplateMinWidth && distinctColours (shot) > 1000)
            break;
        juce::Thread::sleep (250);
    }

    const auto stillRunning = child.isRunning();
    child.kill();

    ASSERT_TRUE (stillRunning) << "the program ended early";
    ASSERT_TRUE (shot.isValid()) << "no window titled \"norvo Quillon\" came up";
    EXPECT_EQ (writePng (shot, "standalone-window"), "");
    EXPECT_GE (shot.getWidth(), faceplateMinWidth);
    EXPECT_GT (distinctColours (shot), 1000) << "the window shows no faceplate";
}
} // namespace
} // namespace qln
