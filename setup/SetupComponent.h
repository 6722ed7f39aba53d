#pragma once

#include "setup/Button.h"
#include "setup/Check.h"
#include "setup/Engine.h"
#include "setup/FolderRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace qln::setup
{
/** The pages of the setup window; their names in lower case are the names showPageByName takes. */
enum class Page
{
    welcome,
    licence,
    options,
    progress,
    done,
    maintenance,
    reset,
    move,
    uninstall,
    error
};

/** The operations the pages start. */
enum class Op
{
    install,
    update,
    repair,
    move,
    reset,
    uninstall
};

/** What an operation's worker reports while it runs. The worker and the component each hold it, so the
    worker never writes into a component that may be gone: it stores the fraction (atomic) and the item
    (under the lock); the painter loads the one and copies the other under the same lock. */
struct OperationProgress
{
    std::atomic<float> progress { 0.0f }; // 0..1
    juce::CriticalSection progressLock;
    juce::String progressItem; // guarded by progressLock: the relative path being handled
};

/** The whole content of the setup window: an 800 by 520 surface with a fixed left panel and one of ten
    pages on the right. It owns every widget, leads through the pages, runs each operation of the engine
    on a worker thread and shows its progress, its result or its error.

    Message thread, except the worker. The worker works on copies (options, installed information) and
    the engine; its completion comes back through MessageManager::callAsync and is dropped when the
    component is gone. The destructor waits for a running worker, so the engine (owned by the
    application, deleted after the window) outlives it. */
class SetupComponent : public juce::Component, private juce::Timer
{
public:
    SetupComponent (Engine& engine, std::function<void()> onFinished);
    ~SetupComponent() override;

    /** Shows a page: its widgets, its BACK and NEXT, then lays out and repaints. */
    void show (Page page);

    /** Starts an operation on a worker thread (ignored while one runs). Install and move with a folder
        row that is not a complete path show the error page instead. */
    void run (Op op);

    /** Shows the page of that name with sample data (for --uninstall and snapshots); an unknown name
        changes nothing. Maintenance, reset, move and uninstall treat the product as installed. */
    void showPageByName (const juce::String& name);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;

    /** A wrapped paragraph in Jost Medium at 1.12 x `size`, with 0.35 x `size` between its lines. */
    static void drawSpacedText (
        juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float size, juce::Colour colour);

    /** The progress page's line below the bar: the percentage, " %   " and the item. */
    static juce::String progressLine (float progress, const juce::String& item);

    /** The maintenance page's version line for the installed version. */
    static juce::String maintenanceVersionLine (const juce::String& installedVersion);

    /** The uninstall page's paragraph for the installed version; without a version (nothing installed,
        or a record without one) the sentence ends at the product's name. */
    static juce::String uninstallText (const juce::String& installedVersion);

    /** The maintenance page's folder lines. */
    static juce::String programFolderLine (const juce::File& appDir);
    static juce::String vst3FolderLine (const juce::File& vst3Dir);

    /** The length of the progress bar's fill for a content width `contentWidth`. */
    static float progressFillWidth (float contentWidth, float progress);

    /** The sum of the uncompressed sizes of the payload archive's entries of `program`; 0 when it has none
        or its directory is damaged (hasSoundDirectory). */
    static juce::int64 payloadBytes (const juce::File& program);

    /** What an install of `program` puts on the disk: payloadBytes and the setup's own copy in the
        program folder; 0 when the payload counts nothing. The SPACE REQUIRED line shows it. */
    static juce::int64 spaceRequired (const juce::File& program);

    // Read by tests and the painter; written by the page code.
    Page getPage() const noexcept { return page; }
    bool isBusy() const noexcept { return busy; }
    const InstalledInfo& getInstalled() const noexcept { return installed; }
    const juce::String& getDoneText() const noexcept { return doneText; }
    const juce::String& getErrorText() const noexcept { return errorText; }
    const juce::Image& getPanelImage() const noexcept { return panelImage; }

    Button backButton { "BACK", false };
    Button nextButton { "NEXT", true };
    Button cancelButton { "CANCEL", false };
    Button closeButton { "X", false };
    Button manualButton { "OPEN THE MANUAL", false };
    Button updateButton { "UPDATE", true };
    Button repairButton { "REPAIR", false };
    Button resetButton { "RESET TO DEFAULTS", false };
    Button moveButton { "CHANGE LOCATION", false };
    Button uninstallButton { "UNINSTALL", false };
    Check acceptCheck { "I accept the licence agreement" };
    Check standaloneCheck { "Standalone app (runs without a DAW)" };
    Check startMenuCheck { "Menu entries" };
    Check desktopCheck { "Desktop shortcut" };
    Check audioSettingsCheck { "Standalone audio settings (device, sample rate, buffer)" };
    Check updateRemindersCheck { "Update reminders (a skipped version is offered again)" };
    Check userDataCheck { "Also remove my user presets and settings" };
    FolderRow appDirRow { "Program folder (app, manual, licences)" };
    FolderRow vst3DirRow { "VST3 plug-in folder" };
    juce::TextEditor licenceText;

private:
    void timerCallback() override;
    void finish (const juce::String& result, Op op, const Options& options);
    void openManuals();
    bool showsMaintenanceSteps() const;
    juce::File payloadProgram() const;

    void paintPanel (juce::Graphics& g);
    void paintPage (juce::Graphics& g);

    Engine& engine;
    InstalledInfo installed;
    std::function<void()> onFinished;
    Page page = Page::welcome;
    Op lastOp = Op::install;
    bool busy = false;
    std::shared_ptr<OperationProgress> shared = std::make_shared<OperationProgress>();
    std::shared_ptr<juce::WaitableEvent> workerDone; // signalled as the worker's last act; empty: none ran
    juce::String doneText;
    juce::String errorText;
    juce::ComponentDragger dragger;
    juce::Image panelImage;
    float panelScale = 0.0f;
    std::optional<juce::int64> shownSpaceRequired; // the payload cannot change while the setup runs: measured once

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetupComponent)
};
} // namespace qln::setup
