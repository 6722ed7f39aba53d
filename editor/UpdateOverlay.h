#pragma once

#include "ui/CardButton.h"
#include "ui/CardWindow.h"
#include "update/UpdateManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qln::ui
{
/** The card in which the editor offers a newer version: the offered version with its date and notes, the
    installer's size, and, by the update manager's state, the buttons to download the installer, skip the
    version, cancel a running download, install, show the installer file, try again or close.

    A full-panel overlay (a 660 x 500 card over a dimmed backdrop) that the faceplate owns, stretches over
    the whole panel and keeps hidden until the editor calls show. It reads the manager, calls its
    operations and listens to its change messages; besides its layout and the progress it last painted,
    the only state of its own is whether INSTALL has started the installer since the card was last shown.

    While visible it keeps the keyboard focus to itself: every key is consumed, and Escape hides the card
    (cancelling a running download). A press on the backdrop hides it too, except while downloading, so a
    stray click cannot stop a download.

    Message thread only. It reads the manager through its snapshot, which copies the release, the error
    text and the installer path under the manager's lock, so the lock is never held while painting. */
class UpdateOverlay : public CardWindow, public juce::ChangeListener, private juce::Timer
{
public:
    /** Builds the card (hidden) on `managerToShow`, which must outlive it, and starts listening to it. */
    explicit UpdateOverlay (UpdateManager& managerToShow);
    ~UpdateOverlay() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void visibilityChanged() override;

    /** Where the progress bar and the percentage beneath it are drawn while downloading. */
    juce::Rectangle<float> barArea() const;
    juce::Rectangle<float> percentArea() const;

    /** Forgets an earlier INSTALL, makes the card visible in front, brings it in line with the manager and
        takes the keyboard focus when it is on screen. */
    void show();

    /** The notes text, the buttons the manager's state calls for, their layout, and a repaint. */
    void refresh();

    /** How the text under the notes is set: a paragraph in ink, the same at 75 % (the offer's quiet
        hint), or a failure in the boxed notice. */
    enum class TextStyle
    {
        paragraph,
        quietParagraph,
        notice
    };

    /** What the card says under the notes for the manager's current state. */
    struct StateText
    {
        juce::String text;
        TextStyle style = TextStyle::paragraph;
    };

    StateText stateText() const;

    /** True once INSTALL has started the installer since the last show. */
    bool hasStartedInstaller() const noexcept { return installerStarted; }

    /** True while INSTALL's check of the installer runs (off the message thread). */
    bool isCheckingInstaller() const noexcept { return manager.isCheckingInstaller(); }

    /** An installer size in bytes as the card writes it: mebibytes with one decimal, then " MB"
        (15400060 gives "14.7 MB"). */
    static juce::String sizeText (juce::int64 bytes);

    /** The line under the heading: "norvo Quillon <version>  ·  released <date>  ·  you have <running>",
        the date cut to its first ten characters (year, month and day). */
    static juce::String subtitleText (const ReleaseInfo& release);

    /** A download progress as the card shows it beside the bar: clamped to 0..1, in whole percent, then
        " %" (0.994 gives "99 %"). */
    static juce::String percentText (double progress);

private:
    StateText stateTextFor (const UpdateManager::Snapshot& now) const;
    void hideCard();
    void download();
    void skipVersion();
    void install();
    void showFile();

    /** Runs the progress timer while the card is visible and the manager, in `state`, downloads; stops it
        otherwise. */
    void followDownload (UpdateManager::State state);
    void timerCallback() override;
    float fillWidth (double progress) const;

    CardButton downloadButton { "DOWNLOAD", true };
    CardButton skipButton { "SKIP THIS VERSION", false };
    CardButton closeButton { "CLOSE", false };
    CardButton cancelButton { "CANCEL", false };
    CardButton installButton { "INSTALL", true };
    CardButton showFileButton { "SHOW FILE", false };
    CardButton tryAgainButton { "TRY AGAIN", true };

    UpdateManager& manager;
    juce::TextEditor notes;
    juce::Rectangle<float> textArea; // where paint draws the state text; set by resized
    bool installerStarted = false;
    double paintedProgress = 0.0; // the progress the last paint showed

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateOverlay)
};
} // namespace qln::ui
