// SetupComponent: the pages, what BACK and NEXT do, and the operations on their worker thread. What each
// page is (name, steps, buttons, widgets) is in SetupPages.cpp; the painting and layout in SetupPainting.cpp.

#include "setup/SetupComponent.h"

#include "platform/ProgramLauncher.h"
#include "qln/ProductVersion.h"
#include "setup/ArchiveDirectory.h"
#include "setup/FolderPath.h"
#include "setup/Payload.h"
#include "setup/SetupPages.h"
#include "ui/Fonts.h"

#include <SetupData.h> // the end-user licence agreement, the same text as the payload's App/EULA.txt

namespace qln::setup
{
namespace
{
// The fixed size the constructor gives the component; the layout in SetupPainting.cpp works within
// it.
constexpr int surfaceWidth = 800, surfaceHeight = 520;
// While an operation runs, the timer repaints every 50 ms (20 times a second), so the progress
// page picks up the fraction and item the worker last stored.
constexpr int repaintIntervalMs = 50;
constexpr float licenceFontHeight = 15.68f;
constexpr int licenceIndentLeft = 12, licenceIndentTop = 10;

// Shown on the error page when juce::Thread::launch cannot start the worker.
const char* const workerNotStartedMessage = "The setup could not start this operation. Please try again.";
// No host is named: the hosts of this platform each scan in their own way.
const char* const hostHint = "\n\nYour host lists it after its next plug-in scan.";

// Sample data of the pages shown by name (snapshots, --uninstall on a machine without an installation).
const char* const sampleVersion = "0.2.3";
// With sampleProgress, what showPageByName puts on the progress page for a picture: the bar at 42%
// naming this file.
const char* const sampleProgressItem = "VST3/norvo Quillon.vst3/Contents/x86_64-linux/norvo Quillon.so";
constexpr float sampleProgress = 0.42f;

// The version as a juce::String, so the done texts below can be joined to it with +.
juce::String productVersionText() { return productVersion; }

/** The text with its paragraphs (separated by empty lines) each made one line, so the box wraps them at
    its own width: the file is broken for reading as text, and the box would end every such line early. */
juce::String flowedText (const juce::String& text)
{
    // Example: the lines "A", " b ", "", "", "C" give the paragraphs "A b" and "C", returned as "A
    // b\n\nC". Lines are trimmed before they are joined with single spaces.
    juce::StringArray paragraphs, words;

    for (const auto& line : juce::StringArray::fromLines (text))
    {
        if (line.trim().isEmpty())
        {
            // A run of several empty lines adds nothing more, because words is already empty after
            // the first.
            if (! words.isEmpty())
                paragraphs.add (words.joinIntoString (" "));

            words.clear();
        }
        else
            words.add (line.trim());
    }

    // The last paragraph has no empty line after it, so it is added here.
    if (! words.isEmpty())
        paragraphs.add (words.joinIntoString (" "));

    return paragraphs.joinIntoString ("\n\n");
}

// The done page's text for the operation that just ended. Install and move name the folders from
// the options the worker used; the plug-in path is the bundle that Engine::pluginBundleDir names
// inside the VST3 folder.
juce::String doneTextFor (Op op, const Options& options)
{
    const auto vst3 = Engine::pluginBundleDir (options.vst3Dir).getFullPathName();
    const auto app = options.appDir.getFullPathName();

    switch (op)
    {
        case Op::install:
            return "norvo Quillon " + productVersionText() + " is installed.\n\nPlug-in: " + vst3
                   + "\nProgram, manual and licences: " + app + hostHint;
        case Op::update:
            return "norvo Quillon is updated to " + productVersionText()
                   + ". Only the files that changed were replaced; your presets and settings stay." + hostHint;
        case Op::repair:
            return "norvo Quillon " + productVersionText()
                   + " is repaired: every file was checked and written again where needed.";
        case Op::move:
            return "norvo Quillon was moved.\n\nPlug-in: " + vst3 + "\nProgram: " + app
                   + "\n\nIf the VST3 folder changed, add it to your host's plug-in search paths and scan again.";
        case Op::reset:
            return "The settings are back to their defaults. They are created again the next time you use "
                   "norvo Quillon.";
        case Op::uninstall: return "norvo Quillon is removed from this computer. Thank you for using it.";
    }

    // Reached only for an Op value outside the cases above; the done text is then empty.
    return {};
}
} // namespace

// All children start hidden: show() alone decides which are visible. The installed state is read
// once here and again after each successful operation, and it chooses the first page: maintenance
// when an installation is found, the welcome page otherwise.
SetupComponent::SetupComponent (Engine& setupEngine, std::function<void()> finished)
    : engine (setupEngine)
    , onFinished (std::move (finished))
{
    for (auto* child : std::initializer_list<juce::Component*> { &backButton, &nextButton, &cancelButton, &closeButton,
             &manualButton, &updateButton, &repairButton, &resetButton, &moveButton, &uninstallButton, &acceptCheck,
             &standaloneCheck, &startMenuCheck, &desktopCheck, &audioSettingsCheck, &updateRemindersCheck,
             &userDataCheck, &appDirRow, &vst3DirRow, &licenceText })
        addChildComponent (child);

    installed = engine.readInstalled();

    // Close and cancel do nothing while an operation runs, so the window cannot finish while the
    // worker still writes.
    const auto finishUnlessBusy = [this]
    {
        if (! busy && onFinished)
            onFinished();
    };
    closeButton.onClick = finishUnlessBusy;
    cancelButton.onClick = finishUnlessBusy;

    licenceText.setMultiLine (true, true);
    licenceText.setReadOnly (true);
    licenceText.setFont (ui::fonts::jostMedium (licenceFontHeight));
    // The same values as the setup's well, body and outline colours.
    licenceText.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff0d0e10));
    licenceText.setColour (juce::TextEditor::textColourId, juce::Colour (0xffb3aea3));
    licenceText.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff3a3c41));
    licenceText.setIndents (licenceIndentLeft, licenceIndentTop);
    licenceText.setText (flowedText (juce::String::fromUTF8 (data::EULA_txt, data::EULA_txtSize)), false);
    // The tick enables NEXT on the licence page; show() applies the same rule each time the page
    // is shown again.
    acceptCheck.onClick = [this] { nextButton.setEnabled (acceptCheck.getToggleState()); };

    // Start state of the ticks: these four are on; desktop and user data start off.
    for (auto* check : { &standaloneCheck, &startMenuCheck, &audioSettingsCheck, &updateRemindersCheck })
        check->setToggleState (true, juce::dontSendNotification);

    uninstallButton.danger = true;
    updateButton.description = "Replace the program files that changed. Presets and settings stay.";
    repairButton.description = "Install every file again, in the same folders.";
    resetButton.description = "Forget the audio setup and skipped updates.";
    moveButton.description = "Move the files to other folders.";
    uninstallButton.description = "Remove QLN from this computer.";
    updateButton.onClick = [this] { run (Op::update); };
    repairButton.onClick = [this] { run (Op::repair); };
    resetButton.onClick = [this] { show (Page::reset); };
    // The move page starts from the folders of the installation as it is, not from what the rows
    // held before.
    moveButton.onClick = [this]
    {
        appDirRow.editor.setText (installed.appDir.getFullPathName(), false);
        vst3DirRow.editor.setText (installed.vst3Dir.getFullPathName(), false);
        show (Page::move);
    };
    uninstallButton.onClick = [this] { show (Page::uninstall); };
    manualButton.onClick = [this] { openManuals(); };

    // Without an installation, the rows start on the engine's default folders.
    const auto folders = installed.found ? installedOptions (installed) : engine.defaultOptions();
    appDirRow.editor.setText (folders.appDir.getFullPathName(), false);
    vst3DirRow.editor.setText (folders.vst3Dir.getFullPathName(), false);

    setSize (surfaceWidth, surfaceHeight);
    show (installed.found ? Page::maintenance : Page::welcome);
}

SetupComponent::~SetupComponent()
{
    // The worker uses the engine, which the application deletes right after the window: wait for it.
    if (workerDone != nullptr)
        workerDone->wait (-1);
}

// Every child is hidden and both handlers are cleared first, so no widget or action of the
// previous page survives. The page's row from pageInfo then shows its widgets and sets BACK and
// NEXT.
void SetupComponent::show (Page newPage)
{
    page = newPage;

    for (auto* child : getChildren())
        child->setVisible (false);

    closeButton.setVisible (true);
    backButton.onClick = nullptr;
    nextButton.onClick = nullptr;
    backButton.setEnabled (true);
    nextButton.setEnabled (true);

    const auto& row = pageInfo (page);

    for (auto* widget : row.widgets)
        if (widget != nullptr)
            widget (*this).setVisible (true);

    juce::String backText;

    // The BACK target depends on whether an installation was found; with no target the text stays
    // empty and BACK is hidden further down.
    if (const auto back = installed.found ? row.back.whenInstalled : row.back.whenNothingInstalled)
    {
        backText = "BACK";
        backButton.onClick = [this, target = *back] { show (target); };
    }

    const juce::String nextText = row.next.text;

    switch (row.next.kind)
    {
        case PageAction::Kind::hidden: break;
        case PageAction::Kind::show: nextButton.onClick = [this, target = row.next.page] { show (target); }; break;
        case PageAction::Kind::run: nextButton.onClick = [this, op = row.next.op] { run (op); }; break;
        case PageAction::Kind::finish:
            nextButton.onClick = [this]
            {
                if (onFinished)
                    onFinished();
            };
            break;
    }

    if (page == Page::licence)
        nextButton.setEnabled (acceptCheck.getToggleState());

    // The manual button is offered only after the operations that leave program files in place.
    if (page == Page::done)
        manualButton.setVisible (
            lastOp == Op::install || lastOp == Op::update || lastOp == Op::repair || lastOp == Op::move);

    // UPDATE appears only when compareVersions of the installed version and this program's version
    // is negative; when it is positive, REPAIR is relabelled to install this version again.
    if (page == Page::maintenance)
    {
        const auto comparison = compareVersions (installed.version, productVersionText());
        updateButton.setButtonText ("UPDATE TO " + productVersionText());
        updateButton.primary = true;
        updateButton.setVisible (comparison < 0);
        repairButton.setButtonText (comparison > 0 ? "INSTALL " + productVersionText() + " AGAIN" : "REPAIR");
    }

    backButton.setButtonText (backText);
    nextButton.setButtonText (nextText);
    backButton.setVisible (backText.isNotEmpty());
    nextButton.setVisible (nextText.isNotEmpty());

    // The layout runs again because the set of visible children has changed.
    resized();
    repaint();
}

// Ignored while an operation runs. The options start as the installed ones; only install and move
// take folders and ticks from the widgets. A row that gives an empty File stops here on the error
// page, and no worker starts.
void SetupComponent::run (Op op)
{
    if (busy)
        return;

    lastOp = op;
    auto options = installedOptions (installed);

    if (op == Op::install || op == Op::move)
    {
        options.appDir = appDirRow.getPath();
        options.vst3Dir = vst3DirRow.getPath();
        options.standalone = standaloneCheck.getToggleState();
        options.startMenu = startMenuCheck.getToggleState();
        options.desktop = desktopCheck.getToggleState();

        if (options.appDir == juce::File() || options.vst3Dir == juce::File())
        {
            errorText = incompleteFoldersMessage;
            show (Page::error);
            return;
        }
    }

    // busy is set before the progress page appears, and the shared progress is reset, so the bar
    // does not start at the last run's fraction or item.
    busy = true;
    shared->progress.store (0.0f);
    {
        const juce::ScopedLock lock (shared->progressLock);
        shared->progressItem.clear();
    }
    show (Page::progress);
    startTimer (repaintIntervalMs);

    // Everything the worker needs goes in by value: the component may be gone before it ends (only the
    // engine is shared, and the destructor waits for the worker before the engine can go).
    const juce::Component::SafePointer<SetupComponent> self (this);
    const auto progressState = shared;
    // A manual-reset event: once signalled it stays signalled, so the destructor's wait returns at
    // once for a worker that has already ended.
    const auto done = std::make_shared<juce::WaitableEvent> (true);
    // The ticks are read here on the message thread; the worker gets only copies and never touches
    // a widget.
    const auto audioSettings = audioSettingsCheck.getToggleState();
    const auto updateReminders = updateRemindersCheck.getToggleState();
    const auto userData = userDataCheck.getToggleState();
    const auto installedCopy = installed;
    auto& worker = engine;

    const auto started = juce::Thread::launch (
        [self, progressState, done, op, options, audioSettings, updateReminders, userData, installedCopy, &worker]
        {
            // Runs on the worker thread. The fraction is atomic; the item is a String, so it is
            // written under the lock that painting also takes to read it.
            const ProgressCallback sink = [progressState] (float fraction, const juce::String& item)
            {
                progressState->progress.exchange (fraction);
                const juce::ScopedLock lock (progressState->progressLock);
                progressState->progressItem = item;
            };

            juce::String result;

            switch (op)
            {
                case Op::install:
                case Op::update:
                // Install, update and repair share Engine::install; they differ only in the
                // options, which update and repair take from the installation unchanged.
                case Op::repair: result = worker.install (options, installedCopy, sink); break;
                case Op::move: result = worker.move (installedCopy, options, sink); break;
                case Op::reset: result = worker.reset (audioSettings, updateReminders); break;
                case Op::uninstall: result = worker.uninstall (installedCopy, userData, sink); break;
            }

            // The result is handed to the message thread; the SafePointer drops it when the
            // component was deleted in the meantime.
            juce::MessageManager::callAsync (
                [self, result, op, options]
                {
                    if (self != nullptr)
                        self->finish (result, op, options);
                });
            // Signalled only after the last use of the engine, so the destructor's wait covers all
            // of the worker's work.
            done->signal();
        });

    // The event is kept only for a worker that started, so the destructor waits on nothing
    // otherwise.
    if (started)
    {
        workerDone = done;
        return;
    }

    // The launch failed: undo busy and the timer, so the pages work again.
    busy = false;
    stopTimer();
    errorText = workerNotStartedMessage;
    show (Page::error);
}

// Runs on the message thread. A non-empty result is the error text the engine gave.
void SetupComponent::finish (const juce::String& result, Op op, const Options& options)
{
    busy = false;
    stopTimer();

    if (result.isNotEmpty())
    {
        errorText = result;
        show (Page::error);
        return;
    }

    doneText = doneTextFor (op, options);
    // Read again so that BACK, the maintenance page and the manual button follow the machine's new
    // state, for example nothing found after an uninstall.
    installed = engine.readInstalled();
    show (Page::done);
}

void SetupComponent::timerCallback() { repaint(); }

// Opens each PDF in the manual folder of the installed program, or of the folder typed in the
// program row when nothing is installed; no PDF there opens nothing.
void SetupComponent::openManuals()
{
    const auto current = engine.readInstalled();
    const auto folder = current.found ? current.appDir : juce::File (appDirRow.editor.getText().trim());

    for (const auto& manual : Engine::manualDir (folder).findChildFiles (juce::File::findFiles, false, "*.pdf"))
        ProgramLauncher::openDocument (manual);
}

// For pictures and --uninstall. An unknown name leaves the page as it is. Pages that need an
// installation get sample values only where the installed state is empty, so a real installation's
// values stay.
void SetupComponent::showPageByName (const juce::String& name)
{
    const auto found = pageNamed (name);

    if (! found.has_value())
        return;

    const auto named = *found;

    if (pageInfo (named).needsInstallation())
    {
        installed.found = true;

        if (installed.version.isEmpty())
            installed.version = sampleVersion;

        if (installed.appDir == juce::File())
        {
            const auto defaults = engine.defaultOptions();
            installed.appDir = defaults.appDir;
            installed.vst3Dir = defaults.vst3Dir;
            installed.standalone = defaults.standalone;
            installed.startMenu = defaults.startMenu;
            installed.desktop = defaults.desktop;
        }
    }
    else if (named == Page::done)
    {
        doneText = "norvo Quillon " + productVersionText()
                   + " is installed.\n\nPlug-in: /usr/lib/vst3/norvo Quillon.vst3\n"
                     "Program, manual and licences: /opt/norvo/Quillon"
                   + hostHint;
    }
    else if (named == Page::error)
    {
        errorText = "norvo Quillon is in use. Close your DAW (Cubase, FL Studio or any other host) and the "
                    "standalone app, then try again.";
    }
    else if (named == Page::progress)
    {
        shared->progress.store (sampleProgress);
        const juce::ScopedLock lock (shared->progressLock);
        shared->progressItem = sampleProgressItem;
    }

    show (named);

    // Set after show(), which would otherwise disable NEXT on a licence page without the tick.
    if (named == Page::licence)
    {
        acceptCheck.setToggleState (true, juce::dontSendNotification);
        nextButton.setEnabled (true);
    }
}

// The engine's setup program when it names one, otherwise the running program's own image.
juce::File SetupComponent::payloadProgram() const
{
    return engine.setupProgram != juce::File() ? engine.setupProgram : Payload::runningProgramImage();
}

// Example: archive entries of 30 MB in all, uncompressed, and a program file of 12 MB need 42 MB.
// With no readable archive the result is 0, not just the program's size.
juce::int64 SetupComponent::spaceRequired (const juce::File& program)
{
    const auto payload = payloadBytes (program);
    return payload > 0 ? payload + program.getSize() : 0;
}

juce::int64 SetupComponent::payloadBytes (const juce::File& program)
{
    // Payload maps the file and finds the archive by its trailer; the mapping lives until this
    // method returns.
    const Payload payload (program);

    // A damaged archive's names never reach the framework's reader; install reports the damage.
    if (payload.isEmpty() || ! hasSoundDirectory (payload.getData(), payload.getSize()))
        return 0;

    // false: the stream reads the mapped bytes in place, without copying them.
    juce::MemoryInputStream bytes (payload.getData(), payload.getSize(), false);
    const juce::ZipFile archive (bytes);
    juce::int64 total = 0;

    // The sum of each entry's uncompressed size as the archive's directory states it.
    for (int i = 0; i < archive.getNumEntries(); ++i)
        total += archive.getEntry (i)->uncompressedSize;

    return total;
}
} // namespace qln::setup
