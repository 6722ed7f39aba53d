#include "editor/UpdateOverlay.h"

#include "platform/ProgramLauncher.h"
#include "ui/CardText.h"
#include "ui/Fonts.h"
#include "ui/KeyboardFocus.h"
#include "ui/Palette.h"
#include "ui/TextLine.h"

#include <qln/ProductVersion.h>

namespace qln::ui
{
namespace
{
using State = UpdateManager::State;

namespace Layout
{
constexpr float cardWidth = 660.0f, cardHeight = 500.0f;

constexpr float textInset = 36.0f;                                 // of the texts from the card's left and right edges
constexpr float textWidth = cardWidth - 2.0f * textInset;          // 588
constexpr float headerAllowance = 48.0f;                           // the header band with its accent line
constexpr float bodyTop = headerAllowance + 24.0f;                 // 72: a margin under the header
constexpr float bodyHeight = cardHeight - headerAllowance - 48.0f; // 404: the same again at the bottom
constexpr float buttonRowTop = bodyTop + bodyHeight - 40.0f;       // 436
constexpr float buttonHeight = 40.0f;

constexpr float stateTextAboveButtons = 100.0f; // the state text starts this far above the button row
constexpr float stateTextHeight = 86.0f;
constexpr float notesTop = bodyTop + 52.0f + 30.0f + 20.0f; // heading, subtitle line, WHAT'S NEW: 174
constexpr float notesGap = 12.0f;                           // between the notes and the state text

constexpr float mainButtonWidth = 180.0f; // DOWNLOAD, INSTALL and TRY AGAIN
constexpr float cancelWidth = 150.0f;
constexpr float secondColumn = 192.0f; // SKIP THIS VERSION and SHOW FILE, from the text's left
constexpr float skipWidth = 210.0f;
constexpr float showFileWidth = 160.0f;
constexpr float closeWidth = 130.0f; // right-aligned with the text

constexpr float headingHeight = 40.0f;
constexpr float subtitleHeight = 22.0f;
constexpr float whatsNewBelowSubtitle = 30.0f, whatsNewHeight = 14.0f;

constexpr float paragraphHeight = 20.0f;
constexpr float barTop = 30.0f, barHeight = 16.0f, barCorner = 3.0f, barLine = 1.6f;
constexpr float fillInset = 3.0f, fillCorner = 2.0f;
constexpr float percentTop = 52.0f, percentHeight = 18.0f;
} // namespace Layout

// While a download runs the card looks at the progress this often and repaints the bar and the
// percentage when either would look different: at most 10 repaints a second.
constexpr int progressLookIntervalMs = 100;

constexpr float paragraphSize = 13.0f;
constexpr float quietParagraphAlpha = 0.75f;

constexpr int notesScrollBarThickness = 9;
constexpr float notesFieldSize = 13.0f;
constexpr float notesTextHeight = 15.12f; // 13.5 x 1.12
constexpr int notesLeftIndent = 14, notesTopIndent = 10;

const juce::Colour captionInk { 0xff6c675d }; // WHAT'S NEW and the percentage: a warm grey on the paper
constexpr float subtitleTextHeight = 13.0f;
constexpr float whatsNewTextHeight = 11.2f, whatsNewTracking = 0.22f; // 10 x 1.12
constexpr float percentTextHeight = 11.0f;

constexpr double bytesPerMegabyte = 1048576.0;
constexpr int releasedDateLength = 10; // "YYYY-MM-DD"; a time after the date is not shown

const juce::String separator = "  " + juce::String::charToString (static_cast<juce::juce_wchar> (0x00b7)) + "  ";

const juce::String noNotesText { "No notes for this version." };

juce::Rectangle<int> rounded (float x, float y, float width, float height)
{
    return { juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (width), juce::roundToInt (height) };
}
} // namespace

UpdateOverlay::UpdateOverlay (UpdateManager& managerToShow)
    : CardWindow ("UPDATE")
    , manager (managerToShow)
{
    setWantsKeyboardFocus (true);
    cardWidth = Layout::cardWidth;
    cardHeight = Layout::cardHeight;

    notes.setMultiLine (true, true);
    notes.setReadOnly (true);
    notes.setScrollbarsShown (true);
    notes.setScrollBarThickness (notesScrollBarThickness);
    notes.setCaretVisible (false);
    styleCardEditor (notes, notesFieldSize);
    notes.applyFontToAllText (fonts::jostMedium (notesTextHeight));
    notes.setIndents (notesLeftIndent, notesTopIndent);
    notes.setJustification (juce::Justification::topLeft);

    addChildComponent (notes);
    for (auto* button :
        { &downloadButton, &skipButton, &closeButton, &cancelButton, &installButton, &showFileButton, &tryAgainButton })
        addChildComponent (button);

    downloadButton.onClick = [this] { download(); };
    tryAgainButton.onClick = [this] { download(); };
    cancelButton.onClick = [this] { manager.cancelDownload(); }; // the card changes when the result arrives
    closeButton.onClick = [this] { hideCard(); };
    skipButton.onClick = [this] { skipVersion(); };
    installButton.onClick = [this] { install(); };
    showFileButton.onClick = [this] { showFile(); };

    manager.addChangeListener (this);
}

UpdateOverlay::~UpdateOverlay() { manager.removeChangeListener (this); }

void UpdateOverlay::show()
{
    installerStarted = false;
    setVisible (true);
    toFront (false);
    refresh();

    if (isShowing())
        grabKeyboardFocus();
}

void UpdateOverlay::refresh()
{
    const auto now = manager.snapshot();
    const auto state = now.state;
    const auto& notesText = now.latest.notes;

    notes.setText (notesText.isNotEmpty() ? notesText : noNotesText, false);
    notes.setVisible (true);

    downloadButton.setVisible (state == State::updateAvailable);
    skipButton.setVisible (state == State::updateAvailable);
    cancelButton.setVisible (state == State::downloading);
    // INSTALL stays hidden while the manager checks the installer, so the check is not asked for twice.
    installButton.setVisible (state == State::readyToInstall && ! installerStarted && ! manager.isCheckingInstaller());
    showFileButton.setVisible (state == State::readyToInstall);
    tryAgainButton.setVisible (state == State::failed);
    closeButton.setVisible (state != State::downloading);
    followDownload (state);

    resized();
    repaint();
}

juce::Rectangle<float> UpdateOverlay::barArea() const
{
    return { textArea.getX(), textArea.getY() + Layout::barTop, textArea.getWidth(), Layout::barHeight };
}

juce::Rectangle<float> UpdateOverlay::percentArea() const
{
    return { textArea.getX(), textArea.getY() + Layout::percentTop, textArea.getWidth(), Layout::percentHeight };
}

float UpdateOverlay::fillWidth (double progress) const
{
    return juce::jmax ((textArea.getWidth() - 2.0f * Layout::fillInset) * static_cast<float> (progress), 0.0f);
}

void UpdateOverlay::followDownload (State state)
{
    if (isVisible() && state == State::downloading)
    {
        if (! isTimerRunning())
            startTimer (progressLookIntervalMs);
    }
    else
    {
        stopTimer();
    }
}

void UpdateOverlay::timerCallback()
{
    const auto now = manager.snapshot();
    followDownload (now.state);

    if (! isTimerRunning())
        return;

    // Nothing else repaints the bar: it lies where the faceplate's displays beneath never repaint, and
    // the manager announces only changes of state. Only the two areas that show the progress are redrawn,
    // and only when the percentage or the fill's width (to a whole unit) would change.
    const auto p = juce::jlimit (0.0, 1.0, now.progress);

    if (percentText (p) == percentText (paintedProgress)
        && std::floor (fillWidth (p)) == std::floor (fillWidth (paintedProgress)))
        return;

    repaint (barArea().expanded (Layout::barLine).getSmallestIntegerContainer());
    repaint (percentArea().getSmallestIntegerContainer());
}

void UpdateOverlay::visibilityChanged() { followDownload (manager.snapshot().state); }

void UpdateOverlay::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (isVisible())
        refresh();
}

void UpdateOverlay::resized()
{
    // +--------------------------------------------------+  card top
    // | header                                            |
    // |   heading / subtitle / WHAT'S NEW                 |  body top (72)
    // |   notes                                           |  174
    // |   state text                                      |  336
    // |   [main] [second]                       [CLOSE]   |  button row (436)
    // +--------------------------------------------------+  500
    const auto card = cardArea();
    const auto left = card.getX() + Layout::textInset;
    const auto top = card.getY();
    const auto buttonRow = top + Layout::buttonRowTop;

    textArea = { left, buttonRow - Layout::stateTextAboveButtons, Layout::textWidth, Layout::stateTextHeight };

    const auto notesTop = top + Layout::notesTop;
    notes.setBounds (rounded (left, notesTop, Layout::textWidth, textArea.getY() - Layout::notesGap - notesTop));

    const auto place = [&] (CardButton& button, float x, float width)
    { button.setBounds (rounded (x, buttonRow, width, Layout::buttonHeight)); };

    place (downloadButton, left, Layout::mainButtonWidth);
    place (installButton, left, Layout::mainButtonWidth);
    place (tryAgainButton, left, Layout::mainButtonWidth);
    place (cancelButton, left, Layout::cancelWidth);
    place (skipButton, left + Layout::secondColumn, Layout::skipWidth);
    place (showFileButton, left + Layout::secondColumn, Layout::showFileWidth);
    place (closeButton, left + Layout::textWidth - Layout::closeWidth, Layout::closeWidth);
}

void UpdateOverlay::paint (juce::Graphics& g)
{
    CardWindow::paint (g);

    const auto now = manager.snapshot();
    const auto state = now.state;
    const auto& release = now.latest;
    const auto card = cardArea();
    const auto left = card.getX() + Layout::textInset;

    const auto headingTop = card.getY() + Layout::bodyTop;
    const auto line = headingTop
                      + drawCardHeading (g, { left, headingTop, Layout::textWidth, Layout::headingHeight },
                          state == State::readyToInstall ? "Ready to install" : "Update available");

    drawTextLine (g, subtitleText (release), { left, line, Layout::textWidth, Layout::subtitleHeight },
        fonts::dmMonoMedium (subtitleTextHeight), juce::Justification::centredLeft, palette::ink, 0.0f, true);
    drawTextLine (g, "WHAT'S NEW",
        { left, line + Layout::whatsNewBelowSubtitle, Layout::textWidth, Layout::whatsNewHeight },
        fonts::jostBold (whatsNewTextHeight), juce::Justification::centredLeft, captionInk, whatsNewTracking, true);

    const auto text = stateTextFor (now);
    const auto x = textArea.getX(), y = textArea.getY(), width = textArea.getWidth();

    switch (text.style)
    {
        case TextStyle::notice: drawCardNotice (g, textArea, text.text, true); break;
        case TextStyle::quietParagraph:
            drawCardParagraph (g, text.text, textArea, paragraphSize, quietParagraphAlpha);
            break;
        case TextStyle::paragraph:
            drawCardParagraph (g, text.text,
                state == State::downloading ? juce::Rectangle<float> (x, y, width, Layout::paragraphHeight) : textArea,
                paragraphSize, 1.0f);
            break;
    }

    if (state != State::downloading)
        return;

    // Read at every repaint: whatever repaints the card (the progress timer above all) draws the bar as
    // far as the download has come.
    const auto p = juce::jlimit (0.0, 1.0, now.progress);
    paintedProgress = p;

    g.setColour (palette::ink);
    g.drawRoundedRectangle (barArea(), Layout::barCorner, Layout::barLine);
    g.setColour (palette::accent);
    g.fillRoundedRectangle ({ x + Layout::fillInset, y + Layout::barTop + Layout::fillInset, fillWidth (p),
                                Layout::barHeight - 2.0f * Layout::fillInset },
        Layout::fillCorner);

    drawTextLine (g, percentText (p), percentArea(), fonts::dmMonoMedium (percentTextHeight),
        juce::Justification::centredRight, captionInk, 0.0f, true);
}

UpdateOverlay::StateText UpdateOverlay::stateText() const { return stateTextFor (manager.snapshot()); }

UpdateOverlay::StateText UpdateOverlay::stateTextFor (const UpdateManager::Snapshot& now) const
{
    const auto& error = now.errorText;
    const auto size = sizeText (now.latest.size);

    switch (now.state)
    {
        case State::downloading: return { "Downloading the installer (" + size + ")...", TextStyle::paragraph };

        case State::readyToInstall:
            if (installerStarted)
                return { "The setup is open. If your DAW is running, save your project and close the DAW (and the "
                         "standalone app) before you press UPDATE in the setup.",
                    TextStyle::paragraph };

            if (error.isNotEmpty()) // INSTALL could not start the installer
                return { error, TextStyle::notice };

            return { "The installer is downloaded and checked. Save your project, close your DAW and the standalone "
                     "app, then press INSTALL. The setup updates norvo Quillon and keeps your presets and projects.",
                TextStyle::paragraph };

        case State::failed: return { error, TextStyle::notice };

        case State::idle:
        case State::checking:
        case State::updateAvailable: break;
    }

    return { "DOWNLOAD fetches the installer (" + size + ") and checks it. Nothing changes until you install it.",
        TextStyle::quietParagraph };
}

juce::String UpdateOverlay::sizeText (juce::int64 bytes)
{
    return juce::String (static_cast<double> (bytes) / bytesPerMegabyte, 1) + " MB";
}

juce::String UpdateOverlay::subtitleText (const ReleaseInfo& release)
{
    return "norvo Quillon " + release.version + separator + "released "
           + release.released.substring (0, releasedDateLength) + separator + "you have " + productVersion;
}

juce::String UpdateOverlay::percentText (double progress)
{
    return juce::String (juce::roundToInt (juce::jlimit (0.0, 1.0, progress) * 100.0)) + " %";
}

void UpdateOverlay::hideCard()
{
    // Leaving a download behind would let it finish unseen; hiding the card ends it.
    if (manager.snapshot().state == State::downloading)
        manager.cancelDownload();

    releaseKeyboardFocus (*this); // the card had the keys; hidden, nothing of the plug-in keeps them
    setVisible (false);
}

void UpdateOverlay::download() { manager.download(); }

void UpdateOverlay::skipVersion()
{
    manager.writeSkippedVersion();
    manager.setState (State::idle);
    hideCard();
}

void UpdateOverlay::install()
{
    // The installer is checked once more off the message thread; the card learns afterwards whether it
    // started. The manager marks the check as running, and refresh hides INSTALL meanwhile.
    manager.launchInstaller (
        [safe = juce::Component::SafePointer<UpdateOverlay> (this)] (bool started)
        {
            if (safe != nullptr)
            {
                safe->installerStarted = started;
                safe->refresh();
            }
        });

    refresh();
}

void UpdateOverlay::showFile()
{
    const auto path = manager.snapshot().installerPath;

    if (path.isEmpty() || ! manager.confirmInstallerPresent())
        return;

    const juce::File installer (path);

    // The desktop's file manager shows the folder the installer lies in. Opening the installer itself
    // would run it; the folder is one argument of the desktop's opener, never a shell command line.
    if (installer.existsAsFile())
        ProgramLauncher::openDocument (installer.getParentDirectory());
}

bool UpdateOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();

    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! modifiers.isShiftDown() && ! modifiers.isCtrlDown()
        && ! modifiers.isAltDown())
        hideCard();

    return true; // nothing reaches the faceplate while the card has the focus
}

void UpdateOverlay::mouseDown (const juce::MouseEvent& event)
{
    if (cardArea().contains (event.position) || manager.snapshot().state == State::downloading)
        return;

    releaseKeyboardFocus (*this);
    setVisible (false);
}
} // namespace qln::ui
