#include "editor/UpdateOverlay.h"
#include "ui/Palette.h"
#include "ui/WidgetTesting.h"
#include "ui/harness/Snapshots.h"
#include "update/UpdateManagerProbe.h"
#include "update/UpdateTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace qln::ui
{
namespace
{
using State = UpdateManager::State;
using qln::test::stateOf;

constexpr int panelWidth = 1160, panelHeight = 960; // the faceplate's design size
constexpr float cardLeft = (panelWidth - 660) / 2.0f, cardTop = (panelHeight - 500) / 2.0f;
constexpr int settleMs = 2000; // upper bound for posted results and change messages; usually a few ms

const juce::String installFailedPrefix = "The installer could not be started. Open it yourself: ";
const juce::String mismatchText = "The downloaded installer does not match the published one. Try again.";
const juce::String setupOpenText =
    "The setup is open. If your DAW is running, save your project and close the DAW (and "
    "the standalone app) before you press UPDATE in the setup.";
const juce::String readyText = "The installer is downloaded and checked. Save your project, close your DAW and the "
                               "standalone app, then press INSTALL. The setup updates norvo Quillon and keeps your "
                               "presets and projects.";

const char* nameOf (State state)
{
    switch (state)
    {
        case State::idle: return "idle";
        case State::checking: return "checking";
        case State::updateAvailable: return "updateAvailable";
        case State::downloading: return "downloading";
        case State::readyToInstall: return "readyToInstall";
        case State::failed: return "failed";
    }
    return "?";
}

constexpr State allStates[] = { State::idle, State::checking, State::updateAvailable, State::downloading,
    State::readyToInstall, State::failed };

/** The card's buttons that are visible, in the card's order. */
juce::StringArray visibleButtons (UpdateOverlay& card)
{
    juce::StringArray names;
    for (auto* child : card.getChildren())
        if (auto* button = dynamic_cast<CardButton*> (child); button != nullptr && button->isVisible())
            names.add (button->getName());
    return names;
}

CardButton& buttonNamed (UpdateOverlay& card, const juce::String& name)
{
    for (auto* child : card.getChildren())
        if (auto* button = dynamic_cast<CardButton*> (child); button != nullptr && button->getName() == name)
            return *button;

    ADD_FAILURE() << "no button " << name;
    static CardButton missing ("missing", false);
    return missing;
}

juce::TextEditor* notesOf (UpdateOverlay& card)
{
    for (auto* child : card.getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
            return editor;
    return nullptr;
}

/** The card over a plain panel, as the faceplate would show it. */
test::Rendering render (UpdateOverlay& card)
{
    return test::renderPainting (card.getWidth(), card.getHeight(), 1.0f,
        [&card] (juce::Graphics& g)
        {
            g.fillAll (palette::panel);
            card.paintEntireComponent (g, true);
        });
}

/** A script that leaves a marker when it runs: an installer that starts. */
juce::MemoryBlock scriptInstaller (const juce::File& marker)
{
    const juce::String script = "#!/bin/sh\necho started > '" + marker.getFullPathName() + "'\n";
    return { script.toRawUTF8(), script.getNumBytesAsUTF8() };
}

/** Update managers driven to each state against the loopback update service, and cards on them at the
    faceplate's size. */
class UpdateOverlayTest : public qln::test::UpdateTest
{
protected:
    void serveInstaller (const juce::MemoryBlock& bytes,
        qln::test::LoopbackServer::Delivery delivery = qln::test::LoopbackServer::Delivery::whole)
    {
        qln::test::LoopbackServer::Response response;
        response.body.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());
        response.delivery = delivery;
        response.trickleBytes = 1;
        response.trickleIntervalMs = 200; // a download that runs for as long as any test looks at it
        server.serve ("/setup", response);
    }

    /** Starts the download and, unless `state` is downloading, waits for its result. */
    static void downloadTo (UpdateManager& manager, State state)
    {
        manager.download();
        EXPECT_EQ (stateOf (manager), State::downloading);

        if (state != State::downloading)
        {
            EXPECT_TRUE (waitWhile (manager, State::downloading));
        }

        EXPECT_EQ (stateOf (manager), state);
    }

    /** A manager in `state`, reached as the user would reach it: a check of the published `installer`,
        then a download where the state needs one (readyToInstall: served whole; failed: not served, a
        404; downloading: trickled). idle is a manager that has not checked; checking waits for a manifest
        that never comes. */
    std::unique_ptr<UpdateManager> managerIn (State state, const juce::MemoryBlock& installerBytes)
    {
        if (state == State::idle)
            return makeManager (server.url ("/latest.json"));

        if (state == State::checking)
        {
            qln::test::LoopbackServer::Response stalled;
            stalled.delivery = qln::test::LoopbackServer::Delivery::stall;
            server.serve ("/latest.json", stalled);
            auto manager = makeManager (server.url ("/latest.json"));
            manager->checkAutomatically();
            EXPECT_EQ (stateOf (*manager), State::checking);
            return manager;
        }

        auto manager = offering (offer (installerBytes));

        if (state == State::downloading)
            serveInstaller (installerBytes, qln::test::LoopbackServer::Delivery::trickle);
        else if (state == State::readyToInstall)
            serveInstaller (installerBytes);
        else if (state == State::failed)
        {
            qln::test::LoopbackServer::Response notFound;
            notFound.status = 404;
            server.serve ("/setup", notFound);
        }

        if (state != State::updateAvailable)
            downloadTo (*manager, state);

        return manager;
    }

    static std::unique_ptr<UpdateOverlay> shownCard (UpdateManager& manager)
    {
        auto card = std::make_unique<UpdateOverlay> (manager);
        card->setBounds (0, 0, panelWidth, panelHeight);
        card->show();
        return card;
    }

    /** Runs the loop until the card's change messages have arrived. */
    static void settle() { qln::test::pumpFor (50); }

    /** Clicks the button (the framework delivers the click as a message), lets the card follow and the
        button come up again (it shows itself pressed for 100 ms). */
    static void press (UpdateOverlay& card, const juce::String& name)
    {
        buttonNamed (card, name).triggerClick();
        qln::test::pumpFor (150);
    }

    const juce::MemoryBlock installer = qln::test::patternBytes (200000); // no program: it cannot be started
    const juce::File marker = root.getChildFile ("installer ran");
};
} // namespace

// Which buttons each state shows, and that INSTALL goes once it has started the installer. The second
// column starts the installer for real (a script), then moves the manager through the other states.
TEST_F (UpdateOverlayTest, ButtonsFollowTheStateAndTheStartedInstaller)
{
    const std::map<State, std::pair<juce::StringArray, juce::StringArray>> expected {
        // state                  not started                                           started
        { State::idle, { { "CLOSE" }, { "CLOSE" } } },
        { State::checking, { { "CLOSE" }, { "CLOSE" } } },
        { State::updateAvailable,
            { { "DOWNLOAD", "SKIP THIS VERSION", "CLOSE" }, { "DOWNLOAD", "SKIP THIS VERSION", "CLOSE" } } },
        { State::downloading, { { "CANCEL" }, { "CANCEL" } } },
        { State::readyToInstall, { { "CLOSE", "INSTALL", "SHOW FILE" }, { "CLOSE", "SHOW FILE" } } },
        { State::failed, { { "CLOSE", "TRY AGAIN" }, { "CLOSE", "TRY AGAIN" } } },
    };

    for (const auto state : allStates)
    {
        auto manager = managerIn (state, installer);
        auto card = shownCard (*manager);
        EXPECT_EQ (stateOf (*manager), state);
        EXPECT_EQ (visibleButtons (*card), expected.at (state).first) << nameOf (state);
        ASSERT_NE (notesOf (*card), nullptr);
        EXPECT_TRUE (notesOf (*card)->isVisible()) << nameOf (state);
        EXPECT_FALSE (card->hasStartedInstaller());
    }

    const auto script = scriptInstaller (marker);
    publish (offer (script));
    serveInstaller (script);
    auto manager = checkedManager();
    downloadTo (*manager, State::readyToInstall);

    auto card = shownCard (*manager);
    press (*card, "INSTALL");
    ASSERT_TRUE (qln::test::pumpUntil ([&] { return ! card->isCheckingInstaller(); }, 20000))
        << "INSTALL's check answered";
    ASSERT_TRUE (card->hasStartedInstaller());
    EXPECT_TRUE (qln::test::pumpUntil ([this] { return marker.existsAsFile(); }, 5000)) << "the installer ran";
    EXPECT_EQ (card->stateText().text, setupOpenText);
    EXPECT_EQ (card->stateText().style, UpdateOverlay::TextStyle::paragraph);
    EXPECT_EQ (test::writeSnapshot (render (*card).image, "UpdateOverlay-installerStarted"), juce::String());

    for (const auto state : { State::readyToInstall, State::idle, State::checking, State::updateAvailable,
             State::downloading, State::failed })
    {
        manager->setState (state); // the card follows the change message
        settle();
        EXPECT_EQ (visibleButtons (*card), expected.at (state).second) << nameOf (state) << ", installer started";
    }

    card->show();
    EXPECT_FALSE (card->hasStartedInstaller()) << "show forgets an earlier start";
}

// Places inside the 660 x 500 card centred on the panel; buttons that share a place are never shown
// together (checked above), so they may overlap here.
TEST_F (UpdateOverlayTest, LayoutSitsInTheCentredCard)
{
    auto manager = managerIn (State::updateAvailable, installer);
    auto card = shownCard (*manager);

    EXPECT_EQ (card->cardArea(), juce::Rectangle<float> (cardLeft, cardTop, 660.0f, 500.0f));

    const auto textX = juce::roundToInt (cardLeft) + 36, row = juce::roundToInt (cardTop) + 436;
    const std::pair<const char*, juce::Rectangle<int>> places[] = {
        { "DOWNLOAD", { textX, row, 180, 40 } },
        { "INSTALL", { textX, row, 180, 40 } },
        { "TRY AGAIN", { textX, row, 180, 40 } },
        { "CANCEL", { textX, row, 150, 40 } },
        { "SKIP THIS VERSION", { textX + 192, row, 210, 40 } },
        { "SHOW FILE", { textX + 192, row, 160, 40 } },
        { "CLOSE", { textX + 588 - 130, row, 130, 40 } },
    };

    for (const auto& [name, bounds] : places)
        EXPECT_EQ (buttonNamed (*card, name).getBounds(), bounds) << name;

    ASSERT_NE (notesOf (*card), nullptr);
    EXPECT_EQ (notesOf (*card)->getBounds(), juce::Rectangle<int> (textX, juce::roundToInt (cardTop) + 174, 588, 150));

    // A smaller panel (the faceplate at another size) moves everything with the card.
    card->setBounds (0, 0, 800, 600);
    EXPECT_EQ (buttonNamed (*card, "CLOSE").getBounds(), juce::Rectangle<int> (70 + 36 + 458, 50 + 436, 130, 40));
}

// The lines drawn through drawTextLine: the header, the heading by state, the subtitle with its middle-dot
// separators, WHAT'S NEW above the notes, and while downloading the percentage of the stored progress.
TEST_F (UpdateOverlayTest, DrawnLinesNameTheOfferAndTheProgress)
{
    const auto dot = juce::String::charToString (static_cast<juce::juce_wchar> (0x00b7));
    const auto subtitle = "norvo Quillon 1.2.0  " + dot + "  released 2026-12-01  " + dot + "  you have 1.1.0";

    auto manager = managerIn (State::downloading, installer);
    auto card = shownCard (*manager);
    qln::test::UpdateManagerProbe::setProgress (
        *manager, 0.994); // the manager caps a running download at 0.99; a stored 0.994 still rounds down
    auto texts = render (*card).texts;

    for (const auto* line : { "UPDATE", "Update available", "WHAT'S NEW", "99 %" })
    {
        const auto* drawn = test::findText (texts, line);
        ASSERT_NE (drawn, nullptr) << line;
        EXPECT_TRUE (drawn->fits) << line;
        EXPECT_TRUE (card->cardArea().contains (drawn->box)) << line;
    }

    const auto* drawnSubtitle = test::findText (texts, subtitle);
    ASSERT_NE (drawnSubtitle, nullptr);
    EXPECT_TRUE (drawnSubtitle->fits);
    EXPECT_GT (drawnSubtitle->box.getY(), test::findText (texts, "Update available")->box.getBottom());
    EXPECT_LT (test::findText (texts, "WHAT'S NEW")->box.getBottom(), static_cast<float> (notesOf (*card)->getY()));
    EXPECT_NEAR (test::findText (texts, "99 %")->box.getRight(), cardLeft + 36.0f + 588.0f, 1.0f) << "right-aligned";

    qln::test::UpdateManagerProbe::setProgress (*manager, 0.3);
    texts = render (*card).texts;
    EXPECT_NE (test::findText (texts, "30 %"), nullptr) << "each paint reads the progress anew";

    card.reset();    // before its manager, which it stops listening to as it goes
    manager.reset(); // stops the trickle

    auto ready = managerIn (State::readyToInstall, installer);
    card = shownCard (*ready);
    texts = render (*card).texts;
    EXPECT_NE (test::findText (texts, "Ready to install"), nullptr);
    EXPECT_EQ (test::findText (texts, "Update available"), nullptr);
    EXPECT_EQ (test::findText (texts, "99 %"), nullptr) << "no percentage outside a download";
    card.reset(); // before `ready`, which goes first at the end of the scope
}

TEST (UpdateOverlayTexts, SubtitleSizeAndPercentage)
{
    const auto dot = juce::String::charToString (static_cast<juce::juce_wchar> (0x00b7));

    const std::pair<const char*, const char*> dates[] = {
        { "2026-12-01T09:00:00Z", "2026-12-01" }, // a time after the date is cut off
        { "2026-12", "2026-12" },                 // a short date is shown whole
        { "", "" },
    };
    for (const auto& [released, shown] : dates)
    {
        ReleaseInfo release;
        release.version = "1.10.0";
        release.released = released;
        EXPECT_EQ (UpdateOverlay::subtitleText (release),
            "norvo Quillon 1.10.0  " + dot + "  released " + shown + "  " + dot + "  you have 1.1.0")
            << released;
    }

    const std::pair<juce::int64, const char*> sizes[] = { { 15400060, "14.7 MB" }, { 0, "0.0 MB" },
        { 1048576, "1.0 MB" }, { 157286400, "150.0 MB" }, { 52429, "0.1 MB" } };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ (UpdateOverlay::sizeText (bytes), text) << bytes;

    const std::pair<double, const char*> progresses[] = { { 0.994, "99 %" }, { 0.99, "99 %" }, { 0.996, "100 %" },
        { 0.0, "0 %" }, { -0.3, "0 %" }, { 1.7, "100 %" }, { 0.424, "42 %" } };
    for (const auto& [progress, text] : progresses)
        EXPECT_EQ (UpdateOverlay::percentText (progress), text) << progress;
}

// The text under the notes in each state, and the notes themselves.
TEST_F (UpdateOverlayTest, StateTextsAndNotes)
{
    using Style = UpdateOverlay::TextStyle;

    ReleaseInfo large = offer (installer);
    large.size = 15400060; // never downloaded here: only the offer's size is shown
    large.notes = {};
    auto manager = offering (large);
    auto card = shownCard (*manager);
    auto text = card->stateText();
    EXPECT_EQ (
        text.text, "DOWNLOAD fetches the installer (14.7 MB) and checks it. Nothing changes until you install it.");
    EXPECT_EQ (text.style, Style::quietParagraph);
    EXPECT_EQ (notesOf (*card)->getText(), "No notes for this version.");
    EXPECT_TRUE (notesOf (*card)->isReadOnly());
    card.reset();

    manager = managerIn (State::downloading, installer);
    card = shownCard (*manager);
    text = card->stateText();
    EXPECT_EQ (text.text, "Downloading the installer (0.2 MB)...");
    EXPECT_EQ (text.style, Style::paragraph);
    EXPECT_EQ (notesOf (*card)->getText(), "Faster LEARN.");
    card.reset();

    manager = managerIn (State::failed, installer); // the installer is not served
    card = shownCard (*manager);
    text = card->stateText();
    EXPECT_EQ (text.text, "The download failed (the server answered 404).");
    EXPECT_EQ (text.style, Style::notice);
    card.reset();

    manager = managerIn (State::readyToInstall, installer);
    card = shownCard (*manager);
    text = card->stateText();
    EXPECT_EQ (text.text, readyText);
    EXPECT_EQ (text.style, Style::paragraph);
}

// Escape cancels a running download and hides the card; a press outside the card does nothing while
// downloading. Once the cancel has arrived the manager offers the version again.
TEST_F (UpdateOverlayTest, EscapeCancelsADownloadAndAPressOutsideDoesNot)
{
    auto manager = managerIn (State::downloading, installer);
    auto card = shownCard (*manager);

    test::click (*card, { 10.0f, 10.0f });
    EXPECT_TRUE (card->isVisible()) << "a press outside the card while downloading";
    EXPECT_FALSE (qln::test::UpdateManagerProbe::isCancelRequested (*manager));

    EXPECT_TRUE (card->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (card->isVisible()) << "Escape with Shift is consumed and does nothing";
    EXPECT_TRUE (card->keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (card->isVisible());

    EXPECT_TRUE (card->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (card->isVisible());
    EXPECT_TRUE (qln::test::UpdateManagerProbe::isCancelRequested (*manager));
    EXPECT_TRUE (waitWhile (*manager, State::downloading));
    EXPECT_EQ (stateOf (*manager), State::updateAvailable);
    EXPECT_EQ (manager->snapshot().errorText, "");
}

// Outside a download a press on the backdrop hides the card, a press on the card does not, and Escape
// hides it without touching the manager.
TEST_F (UpdateOverlayTest, PressesAndEscapeOutsideADownload)
{
    auto manager = managerIn (State::updateAvailable, installer);
    auto card = shownCard (*manager);

    test::click (*card, card->cardArea().getCentre());
    EXPECT_TRUE (card->isVisible()) << "a press on the card";
    test::click (*card, { 10.0f, 10.0f });
    EXPECT_FALSE (card->isVisible()) << "a press on the backdrop";

    card->show();
    EXPECT_TRUE (card->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (card->isVisible());
    EXPECT_FALSE (qln::test::UpdateManagerProbe::isCancelRequested (*manager));
    EXPECT_EQ (stateOf (*manager), State::updateAvailable);
}

// DOWNLOAD runs the download while the card shows CANCEL alone; CANCEL returns to the offer with the card
// still open; TRY AGAIN after a failure downloads again up to INSTALL.
TEST_F (UpdateOverlayTest, DownloadCancelAndTryAgain)
{
    auto manager = managerIn (State::updateAvailable, installer);
    auto card = shownCard (*manager);

    serveInstaller (installer, qln::test::LoopbackServer::Delivery::trickle);
    press (*card, "DOWNLOAD");
    EXPECT_EQ (stateOf (*manager), State::downloading);
    EXPECT_EQ (visibleButtons (*card), juce::StringArray ("CANCEL"));

    press (*card, "CANCEL");
    EXPECT_TRUE (waitWhile (*manager, State::downloading));
    EXPECT_EQ (stateOf (*manager), State::updateAvailable);
    EXPECT_TRUE (card->isVisible()) << "CANCEL keeps the card open";
    EXPECT_EQ (visibleButtons (*card), juce::StringArray ({ "DOWNLOAD", "SKIP THIS VERSION", "CLOSE" }));
    card.reset();

    manager = managerIn (State::failed, installer);
    card = shownCard (*manager);
    serveInstaller (installer);
    press (*card, "TRY AGAIN");
    EXPECT_TRUE (waitWhile (*manager, State::downloading));
    EXPECT_EQ (stateOf (*manager), State::readyToInstall);
    EXPECT_EQ (visibleButtons (*card), juce::StringArray ({ "CLOSE", "INSTALL", "SHOW FILE" }));
    EXPECT_EQ (card->stateText().text, readyText);
}

// SKIP THIS VERSION writes the version into the state file, leaves the manager idle and hides the card.
TEST_F (UpdateOverlayTest, SkipWritesTheVersionAndHides)
{
    auto manager = managerIn (State::updateAvailable, installer);
    auto card = shownCard (*manager);
    qln::test::StateRecorder recorder (*manager);

    press (*card, "SKIP THIS VERSION");

    EXPECT_EQ (manager->getSkippedVersion(), "1.2.0");
    EXPECT_TRUE (stateFile().loadFileAsString().contains ("\"skippedUpdate\": \"1.2.0\""));
    EXPECT_EQ (stateOf (*manager), State::idle);
    EXPECT_EQ (recorder.states, std::vector<State> { State::idle });
    EXPECT_FALSE (card->isVisible());
    EXPECT_FALSE (qln::test::UpdateManagerProbe::isCancelRequested (*manager));
}

// INSTALL of a verified file that is no program: the real launch fails, the card names the file in the
// boxed notice and keeps INSTALL and SHOW FILE; the state stays readyToInstall.
TEST_F (UpdateOverlayTest, AnInstallerThatCannotStartIsNamedAndStaysReady)
{
    auto manager = managerIn (State::readyToInstall, installer);
    auto card = shownCard (*manager);
    const auto path = manager->snapshot().installerPath;

    press (*card, "INSTALL");
    ASSERT_TRUE (qln::test::pumpUntil ([&] { return ! card->isCheckingInstaller(); }, 20000))
        << "INSTALL's check answered";

    EXPECT_FALSE (card->hasStartedInstaller());
    EXPECT_EQ (stateOf (*manager), State::readyToInstall);
    EXPECT_EQ (card->stateText().text, installFailedPrefix + path);
    EXPECT_EQ (card->stateText().style, UpdateOverlay::TextStyle::notice);
    EXPECT_EQ (visibleButtons (*card), juce::StringArray ({ "CLOSE", "INSTALL", "SHOW FILE" }));
    EXPECT_TRUE (juce::File (path).existsAsFile());
    EXPECT_EQ (test::writeSnapshot (render (*card).image, "UpdateOverlay-installFailed"), juce::String());
}

// The card shown again while INSTALL's check runs keeps INSTALL hidden: pressed then, it could do
// nothing, as the manager refuses a second check.
TEST_F (UpdateOverlayTest, ShownAgainDuringTheCheckKeepsInstallHidden)
{
    auto manager = managerIn (State::readyToInstall, installer);
    auto card = shownCard (*manager);

    buttonNamed (*card, "INSTALL").onClick(); // the check's answer waits for the message loop
    ASSERT_TRUE (card->isCheckingInstaller());
    card->show();
    EXPECT_TRUE (card->isCheckingInstaller());
    EXPECT_EQ (visibleButtons (*card), juce::StringArray ({ "CLOSE", "SHOW FILE" }));

    ASSERT_TRUE (qln::test::pumpUntil ([&] { return ! card->isCheckingInstaller(); }, 20000))
        << "INSTALL's check answered";
    EXPECT_EQ (visibleButtons (*card), juce::StringArray ({ "CLOSE", "INSTALL", "SHOW FILE" }));
}

// A file that changed since it was verified is not started: the card shows the failed state with the
// mismatch text and TRY AGAIN.
TEST_F (UpdateOverlayTest, AFailedCheckBeforeTheStartShowsTheFailure)
{
    auto manager = managerIn (State::readyToInstall, installer);
    auto card = shownCard (*manager);
    ASSERT_TRUE (juce::File (manager->snapshot().installerPath).appendText ("changed"));

    press (*card, "INSTALL");
    ASSERT_TRUE (qln::test::pumpUntil ([&] { return ! card->isCheckingInstaller(); }, 20000))
        << "INSTALL's check answered";

    EXPECT_FALSE (card->hasStartedInstaller());
    EXPECT_EQ (stateOf (*manager), State::failed);
    EXPECT_EQ (card->stateText().text, mismatchText);
    EXPECT_EQ (card->stateText().style, UpdateOverlay::TextStyle::notice);
    EXPECT_EQ (visibleButtons (*card), juce::StringArray ({ "CLOSE", "TRY AGAIN" }));
    EXPECT_NE (test::findText (render (*card).texts, "Update available"), nullptr);
}

// SHOW FILE with the installer gone (removed by someone else) opens nothing and leaves "ready to install":
// the card shows the failure of the check before a start, with TRY AGAIN.
TEST_F (UpdateOverlayTest, ShowFileWithTheInstallerGoneShowsTheFailure)
{
    auto manager = managerIn (State::readyToInstall, installer);
    auto card = shownCard (*manager);
    ASSERT_TRUE (juce::File (manager->snapshot().installerPath).deleteFile());

    press (*card, "SHOW FILE");
    settle();

    EXPECT_TRUE (card->isVisible());
    EXPECT_EQ (stateOf (*manager), State::failed);
    EXPECT_EQ (manager->snapshot().errorText, mismatchText);
    EXPECT_EQ (card->stateText().text, mismatchText);
    EXPECT_EQ (visibleButtons (*card), juce::StringArray ({ "CLOSE", "TRY AGAIN" }));
}

/** Stands in for the screen under the card: records every area the card asks to have repainted. */
struct RepaintRecorder final : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++wholeRepaints;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return true;
    }
    void releaseResources() override {}

    int wholeRepaints = 0;
    std::vector<juce::Rectangle<int>> areas;
};

// While a download runs, the card repaints the bar and the percentage by itself (nothing else would), and
// only those: what a repaint of those areas draws rises through values between 0 and 100 %. It stops
// once the download has ended.
TEST_F (UpdateOverlayTest, TheBarAndThePercentageFollowARunningDownload)
{
    const auto bytes = qln::test::patternBytes (48 * 1024);
    auto manager = offering (offer (bytes));
    qln::test::LoopbackServer::Response trickled;
    trickled.body.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());
    trickled.delivery = qln::test::LoopbackServer::Delivery::trickle;
    trickled.trickleBytes = 2048;
    trickled.trickleIntervalMs = 60; // about 1.4 s in all
    server.serve ("/setup", trickled);

    auto card = shownCard (*manager);
    auto* recorder = new RepaintRecorder();
    card->setCachedComponentImage (recorder); // the card owns it
    const auto progressAreas =
        card->barArea().getUnion (card->percentArea()).expanded (3.0f).getSmallestIntegerContainer();

    manager->download();
    // The change to downloading shows CANCEL in place of the offer's buttons; those repaints are not the
    // progress's.
    ASSERT_TRUE (qln::test::pumpUntil ([&] { return visibleButtons (*card).contains ("CANCEL"); }, 20000));
    recorder->areas.clear();
    std::vector<int> shown;
    bool snapshotWritten = false;

    ASSERT_TRUE (qln::test::pumpUntil (
        [&]
        {
            if (! recorder->areas.empty() && stateOf (*manager) == State::downloading)
            {
                for (const auto& area : recorder->areas)
                    EXPECT_TRUE (progressAreas.contains (area))
                        << area.toString() << " lies outside the bar and the percentage";

                recorder->areas.clear();
                const auto drawn = render (*card);

                for (const auto& t : drawn.texts)
                    if (t.text.endsWith (" %") && (shown.empty() || shown.back() != t.text.getIntValue()))
                        shown.push_back (t.text.getIntValue());

                if (! snapshotWritten && ! shown.empty() && shown.back() >= 40)
                {
                    EXPECT_EQ (test::writeSnapshot (drawn.image, "UpdateOverlay-downloadingMidway"), juce::String());
                    snapshotWritten = true;
                }
            }

            return stateOf (*manager) != State::downloading;
        },
        60000));

    EXPECT_EQ (stateOf (*manager), State::readyToInstall);
    EXPECT_GE (std::count_if (shown.begin(), shown.end(), [] (int v) { return v > 0 && v < 100; }), 3)
        << "the percentage was drawn at several values on the way";
    EXPECT_TRUE (std::is_sorted (shown.begin(), shown.end())) << "and only rose";
    EXPECT_TRUE (snapshotWritten);

    qln::test::pumpFor (400);
    recorder->areas.clear();
    qln::test::pumpFor (400);
    EXPECT_TRUE (recorder->areas.empty()) << "no repaints of the bar once the download has ended";
}

// The card in every state, for people to look at; the progress bar's fill follows the progress.
TEST_F (UpdateOverlayTest, Snapshots)
{
    for (const auto state : allStates)
    {
        auto manager = managerIn (state, installer);
        auto card = shownCard (*manager);

        if (state == State::downloading)
        {
            qln::test::UpdateManagerProbe::setProgress (*manager, 0.5);
            const auto image = render (*card).image;

            // The bar's inside runs from text x + 3 over 582 units at y = state text top + 33..43.
            const auto barLeft = cardLeft + 36.0f + 3.0f, barY = cardTop + 336.0f + 38.0f;
            const auto filled = image.getPixelAt (juce::roundToInt (barLeft + 582.0f * 0.25f), juce::roundToInt (barY));
            const auto empty = image.getPixelAt (juce::roundToInt (barLeft + 582.0f * 0.75f), juce::roundToInt (barY));
            EXPECT_EQ (filled, palette::accent) << "filled up to half";
            EXPECT_NE (empty, palette::accent) << "empty beyond half";
        }

        EXPECT_EQ (test::writeSnapshot (render (*card).image, juce::String ("UpdateOverlay-") + nameOf (state)),
            juce::String());
    }
}

// show takes the keyboard focus in a real window, and no key reaches the component beneath.
class UpdateOverlayWindowTest : public test::WindowTest
{
protected:
    struct Beneath : public juce::Component
    {
        bool keyPressed (const juce::KeyPress&) override
        {
            ++keys;
            return true;
        }
        int keys = 0;
    };

    const juce::File root = juce::File::createTempFile ("update-card");
    UpdateManager manager { UpdateManager::Config { "http://127.0.0.1:1/latest.json", {}, "1.1.0",
        root.getChildFile ("download"), root.getChildFile ("updates.json") } };
};

TEST_F (UpdateOverlayWindowTest, ShowTakesTheKeyboardFocus)
{
    Beneath beneath;
    beneath.setWantsKeyboardFocus (true);
    beneath.setBounds (0, 0, 400, 200);
    window.addAndMakeVisible (beneath);
    UpdateOverlay card (manager);
    card.setBounds (beneath.getLocalBounds());
    beneath.addChildComponent (card);
    beneath.grabKeyboardFocus();

    card.show();
    ASSERT_TRUE (test::pumpUntil ([&card] { return card.hasKeyboardFocus (false); }, settleMs));

    pressKey (juce::KeyPress ('x'));
    pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (beneath.keys, 0) << "every key stays with the card";
    EXPECT_TRUE (card.isVisible());

    pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (card.isVisible());
    beneath.removeAllChildren();
    root.deleteRecursively();
}
} // namespace qln::ui
