#include "editor/PresetBar.h"

#include "platform/ProgramLauncher.h"
#include "processor/UserPresets.h"
#include "ui/Fonts.h"
#include "ui/KeyboardFocus.h"
#include "ui/Palette.h"
#include "ui/PanelDetails.h"
#include "ui/TextLine.h"

#include <vector>

namespace qln::ui
{
namespace
{
namespace Layout
{
constexpr int refreshIntervalMs = 125;
constexpr int keyInset = 5; // above and below every key; the key size is the height less twice this
constexpr int saveKeyWidth = 40;
constexpr int groupGap = 8, windowSizeGap = 4;
constexpr int nameInsetX = 2, nameInsetY = 3; // name field to nameBox
constexpr int editorInset = 2;                // nameBox to the name editor
constexpr float boxCorner = 3.0f, boxRim = 1.2f;
constexpr float textInset = 8.0f; // both sides of the name box
constexpr float tagPadding = 6.0f, tagTracking = 0.15f, tagFontHeight = 10.64f;
// The name stops 2 units short of the drop-down mark (which spans 14 .. 6 units from the box edge,
// inside the 8 the text area leaves): room for the longest factory name with the modified marker.
constexpr float nameFontHeight = 12.5f, nameRightReserve = 8.0f, nameMinimumScale = 0.85f;
constexpr float editorFontHeight = 13.0f;
} // namespace Layout

const juce::Colour boxTop { 0xff0d0f11 }, boxBottom { 0xff050607 };
const juce::Colour editorBackground { 0xff0b0c0d };
constexpr juce::uint8 editorOutlineAlpha = 0x99;

const juce::String defaultPresetName { "Default" };
const juce::String basicCategory { "BASIC" };
const juce::String modifiedMarker { " *" };

/** The factory categories the menu offers, in menu order; the empty one goes straight into the menu. */
const char* const menuCategories[] = { "", "Trap", "Rap", "Hip Hop", "Pop", "Chain", "Live" };

juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }

bool isControlCharacter (juce::juce_wchar c) noexcept { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

/** The name as saved from what was typed or pasted: control characters left out (XML has no place for
    most of them, and a name no use for any), white space trimmed at both ends, and cut to the longest
    name the reader keeps, so that what is saved is always listed under the name the bar shows. */
juce::String presetNameFrom (const juce::String& typed)
{
    std::vector<juce::juce_wchar> kept;
    kept.reserve ((std::size_t) Preset::maxNameLength + 1); // the longest name and its terminator

    // Enough characters for the longest name after the leading white space; a pasted megabyte stops here.
    for (auto p = typed.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (isControlCharacter (c) || (kept.empty() && juce::CharacterFunctions::isWhitespace (c)))
            continue;

        kept.push_back (c);

        if ((int) kept.size() >= Preset::maxNameLength)
            break;
    }

    kept.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (kept.data())).trimEnd();
}
} // namespace

/** While the name editor is open, a press anywhere but in it cancels the save: on the bar, the panel, the
    window's frame or another of the process's windows. The controls around the field take no keyboard
    focus, so such a press would not take the focus from the field, which would stay open with the keys.
    A press inside a menu or message in front of everything counts as none: the field's own right-click
    menu is such a menu. A press in a host's own window reaches no component of ours; it takes the focus,
    and the field cancels on that.

    Armed by watch, disarmed by stop; both may be called from inside its own mouse callback. */
class PresetBar::OutsideClickWatcher final : public juce::MouseListener
{
public:
    explicit OutsideClickWatcher (std::function<void()> onOutsideClickToCall)
        : onOutsideClick (std::move (onOutsideClickToCall))
    {
    }

    ~OutsideClickWatcher() override { stop(); }

    void watch (juce::Component& fieldToWatch)
    {
        field = &fieldToWatch;

        if (! watching)
            juce::Desktop::getInstance().addGlobalMouseListener (this);

        watching = true;
    }

    void stop()
    {
        if (watching)
            juce::Desktop::getInstance().removeGlobalMouseListener (this);

        watching = false;
        field = nullptr;
    }

    void mouseDown (const juce::MouseEvent& event) override
    {
        auto* pressed = event.eventComponent;

        if (! watching || field == nullptr || pressed == nullptr || isWithin (pressed, field.getComponent()))
            return;

        if (auto* modal = juce::Component::getCurrentlyModalComponent(); modal != nullptr && isWithin (pressed, modal))
            return;

        onOutsideClick();
    }

private:
    static bool isWithin (const juce::Component* pressed, const juce::Component* area)
    {
        return pressed == area || area->isParentOf (pressed);
    }

    std::function<void()> onOutsideClick;
    juce::Component::SafePointer<juce::Component> field;
    bool watching = false;
};

PresetBar::PresetBar (PresetManager& manager)
    : presetManager (manager)
    , previousKey ("Previous preset", drawPrevGlyph)
    , nextKey ("Next preset", drawNextGlyph)
    , slotAKey ("A", {})
    , slotBKey ("B", {})
    , copyKey ("Copy to the other slot", drawCopyGlyph)
    , undoKey ("Undo", drawUndoGlyph)
    , redoKey ("Redo", drawRedoGlyph)
    , saveKey ("Save", {})
    , windowSizeKey ("Window size", drawWindowSizeGlyph)
{
    slotAKey.label = "A";
    slotBKey.label = "B";
    saveKey.label = "SAVE";

    const std::pair<SmallKey*, const char*> tooltips[] = {
        { &previousKey, "Previous preset" },
        { &nextKey, "Next preset" },
        { &slotAKey, "Setting A (the sound you leave is kept in its slot)" },
        { &slotBKey, "Setting B" },
        { &copyKey, "Copy this setting to the other slot" },
        { &undoKey, "Undo the last knob change" },
        { &redoKey, "Redo" },
        { &saveKey, "Save the current setting as a user preset" },
        { &windowSizeKey, "Window size" },
    };

    for (const auto& [key, tooltip] : tooltips)
    {
        key->setTooltip (tooltip);
        key->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (*key);
    }

    previousKey.onClick = [this]
    {
        presetManager.stepPreset (-1);
        refresh();
    };
    nextKey.onClick = [this]
    {
        presetManager.stepPreset (+1);
        refresh();
    };
    slotAKey.onClick = [this]
    {
        selectSlot (0);
        refresh();
    };
    slotBKey.onClick = [this]
    {
        selectSlot (1);
        refresh();
    };
    copyKey.onClick = [this]
    {
        copyToOtherSlot();
        refresh();
    };
    undoKey.onClick = [this]
    {
        stepHistory (-1);
        refresh();
    };
    redoKey.onClick = [this]
    {
        stepHistory (+1);
        refresh();
    };
    saveKey.onClick = [this]
    {
        beginSave();
        refresh();
    };
    windowSizeKey.onClick = [this]
    {
        showWindowSizeMenu();
        refresh();
    };

    outsideClickWatcher = std::make_unique<OutsideClickWatcher> ([this] { finishSave (false); });

    refresh();
    startTimer (Layout::refreshIntervalMs);
}

PresetBar::~PresetBar()
{
    stopTimer();

    if (nameEditor != nullptr)
        nameEditor->onFocusLost = nullptr; // its focus goes with it; that is no cancelled save
}

void PresetBar::timerCallback() { refresh(); }

//==============================================================================
void PresetBar::selectSlot (int slot)
{
    const auto leaving = presetManager.getAbSlot();

    if (leaving == slot)
        return;

    // The sound being left is kept in its slot, so switching back brings it back as it was.
    presetManager.setSlot (leaving, presetManager.captureValues());
    presetManager.setAbSlot (slot);

    const auto values = presetManager.getSlot (slot);

    if (values.size() == presetManager.getManagedParameters().size())
        presetManager.applyValues (values);
}

void PresetBar::copyToOtherSlot()
{
    presetManager.setSlot (1 - presetManager.getAbSlot(), presetManager.captureValues());
}

void PresetBar::stepHistory (int direction)
{
    auto undo = presetManager.getUndoHistory();
    const auto index = undo.historyIndex + direction;

    if (index < 0 || index >= (int) undo.history.size())
        return;

    // The restored entry is also what the undo capture waits on, so it does not record it again.
    undo.historyIndex = index;
    undo.pendingValues = undo.history[(std::size_t) index];
    undo.pendingTime = -1.0;
    presetManager.setUndoHistory (undo);
    presetManager.applyValues (undo.pendingValues);
}

//==============================================================================
void PresetBar::refresh()
{
    const auto activeSlot = presetManager.getAbSlot();

    for (auto [key, slot] : { std::pair { &slotAKey, 0 }, std::pair { &slotBKey, 1 } })
    {
        if (key->lit != (activeSlot == slot))
        {
            key->lit = activeSlot == slot;
            key->repaint();
        }
    }

    const auto undo = presetManager.getUndoHistory();
    undoKey.setEnabled (undo.historyIndex > 0);
    redoKey.setEnabled (undo.historyIndex + 1 < (int) undo.history.size());

    const auto modified = ! PresetManager::valuesMatch (presetManager.captureValues(), presetManager.getCleanValues());
    const auto currentName = presetManager.getCurrentName();
    const auto nameChanged = currentName != shownName;

    if (nameChanged)
    {
        categoryTag.clear();

        for (const auto& preset : PresetManager::listPresets())
            if (preset.name == currentName)
                categoryTag = preset.category.isEmpty() ? basicCategory : preset.category;
    }

    if (nameChanged || modified != shownModified)
    {
        shownName = currentName;
        shownModified = modified;
        repaint (nameBox);
    }
}

//==============================================================================
void PresetBar::resized()
{
    // | < | name field           | > |  | A | B | copy |  | undo | redo |  | SAVE | | size |
    const auto h = getHeight();
    const auto k = juce::jmax (0, h - 2 * Layout::keyInset);
    const auto nameFieldWidth = juce::jmax (0, getWidth() - k - (7 * h - 2));

    auto area = getLocalBounds();
    const auto place = [&] (juce::Component& key, int width)
    { key.setBounds (area.removeFromLeft (width).withY (Layout::keyInset).withHeight (k)); };

    place (previousKey, k);
    const auto nameField = area.removeFromLeft (nameFieldWidth);
    place (nextKey, k);
    area.removeFromLeft (Layout::groupGap);
    place (slotAKey, k);
    place (slotBKey, k);
    place (copyKey, k);
    area.removeFromLeft (Layout::groupGap);
    place (undoKey, k);
    place (redoKey, k);
    area.removeFromLeft (Layout::groupGap);
    place (saveKey, Layout::saveKeyWidth);
    area.removeFromLeft (Layout::windowSizeGap);
    place (windowSizeKey, k);

    nameBox = nameField.reduced (Layout::nameInsetX, Layout::nameInsetY);

    if (nameEditor != nullptr)
        nameEditor->setBounds (nameBox.reduced (Layout::editorInset));
}

void PresetBar::paint (juce::Graphics& g)
{
    const auto box = nameBox.toFloat();

    drawInsetPanel (g, box, Layout::boxCorner, Layout::boxRim);
    g.setGradientFill (juce::ColourGradient::vertical (boxTop, box.getY(), boxBottom, box.getBottom()));
    g.fillRoundedRectangle (box, Layout::boxCorner);

    if (nameEditor != nullptr)
        return;

    auto textArea = box.withTrimmedLeft (Layout::textInset)
                        .withWidth (juce::jmax (0.0f, box.getWidth() - 2.0f * Layout::textInset));

    if (categoryTag.isNotEmpty())
    {
        const auto tagFont = fonts::jostBold (Layout::tagFontHeight);
        const auto tagWidth = juce::jmin (
            textArea.getWidth(), textWidth (categoryTag, tagFont, Layout::tagTracking) + Layout::tagPadding);
        drawTextLine (g, categoryTag, textArea.removeFromLeft (tagWidth), tagFont, juce::Justification::centredLeft,
            palette::legendDim, Layout::tagTracking, true);
    }

    const auto nameFont = fonts::dmMonoMedium (Layout::nameFontHeight);
    const auto nameArea = textArea.withWidth (juce::jmax (0.0f, textArea.getWidth() - Layout::nameRightReserve));
    drawFittedTextLine (g, shownModified ? shownName + modifiedMarker : shownName, nameArea, nameFont,
        juce::Justification::centredLeft, palette::readout, Layout::nameMinimumScale);

    // The drop-down mark at the right end: the name field opens the preset menu.
    const auto r = box.getRight(), c = box.getCentreY();
    juce::Path triangle;
    triangle.addTriangle (r - 14.0f, c - 2.0f, r - 6.0f, c - 2.0f, r - 10.0f, c + 3.0f);
    g.setColour (palette::legendDim);
    g.fillPath (triangle);
}

void PresetBar::mouseDown (const juce::MouseEvent& event)
{
    if (nameBox.contains (event.getPosition()))
        showPresetMenu();
}

//==============================================================================
PresetBar::PresetMenu PresetBar::buildPresetMenu() const
{
    PresetMenu shown;
    shown.presets = PresetManager::listPresets();
    const auto& presets = shown.presets;
    auto& menu = shown.menu;
    // A menu is a window of its own: without this it would take the default look, not the editor's
    // (its submenus take their parent's).
    menu.setLookAndFeel (&getLookAndFeel());

    const auto addPreset = [this, &presets] (juce::PopupMenu& to, std::size_t index)
    { to.addItem ((int) index + 1, presets[index].name, true, presets[index].name == shownName); };

    menu.addSectionHeader ("Factory presets");

    for (const auto* category : menuCategories)
    {
        const juce::String categoryName (category);
        juce::PopupMenu subMenu;

        for (std::size_t i = 0; i < presets.size(); ++i)
            if (presets[i].factory && presets[i].category == categoryName)
                addPreset (categoryName.isEmpty() ? menu : subMenu, i);

        if (subMenu.getNumItems() > 0)
            menu.addSubMenu (categoryName, subMenu);
    }

    menu.addSeparator();
    menu.addSectionHeader ("User presets");

    juce::PopupMenu userMenu;

    for (std::size_t i = 0; i < presets.size(); ++i)
    {
        if (presets[i].factory)
            continue;

        addPreset (userMenu, i);

        if (presets[i].name == shownName)
            shown.currentUserPreset = presets[i]; // the last match is the one offered for deletion
    }

    if (userMenu.getNumItems() > 0)
        menu.addSubMenu ("User", userMenu);
    else
        menu.addItem (noUserPresetsItem, "(none yet: SAVE stores one)", false);

    menu.addSeparator();
    menu.addItem (saveItem, "Save current as...");

    if (shown.currentUserPreset.has_value())
        menu.addItem (deleteItem, "Delete " + quoted (shown.currentUserPreset->name));
    else
        menu.addItem (deleteItem, "Delete (user presets only)", false);

    menu.addItem (openFolderItem, "Open the preset folder");
    return shown;
}

void PresetBar::showPresetMenu()
{
    auto shown = std::make_shared<PresetMenu> (buildPresetMenu());
    const auto options = juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (nameBox));

    shown->menu.showMenuAsync (options,
        [safeBar = SafePointer<PresetBar> (this), shown] (int result)
        {
            if (auto* bar = safeBar.getComponent())
                bar->handlePresetMenuResult (result, *shown);
        });
}

void PresetBar::handlePresetMenuResult (int result, const PresetMenu& shown)
{
    if (result == 0)
        return;

    if (result >= 1)
    {
        // The item is the entry the user saw: a file added or removed while the menu was open must not
        // shift the choice onto a neighbour, and a user preset whose file has gone loads nothing.
        const auto index = (std::size_t) (result - 1);

        if (index < shown.presets.size())
        {
            const auto& preset = shown.presets[index];

            if (preset.factory || preset.file.existsAsFile())
                presetManager.loadPreset (preset);
        }
    }
    else if (result == saveItem)
    {
        beginSave();
    }
    else if (result == deleteItem)
    {
        if (shown.currentUserPreset.has_value())
            confirmDeletion (*shown.currentUserPreset);
    }
    else if (result == openFolderItem)
    {
        openPresetFolder();
    }

    refresh();
}

void PresetBar::confirmDeletion (const Preset& preset)
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle ("Delete preset")
                             .withMessage ("Delete the user preset " + quoted (preset.name) + "?")
                             .withButton ("Delete")
                             .withButton ("Cancel")
                             .withAssociatedComponent (this);

    juce::AlertWindow::showAsync (options,
        [safeBar = SafePointer<PresetBar> (this), preset] (int answer)
        {
            constexpr int deleteAnswer = 1;
            auto* bar = safeBar.getComponent();

            if (bar == nullptr || answer != deleteAnswer)
                return;

            if (! preset.factory && preset.file != juce::File() && preset.file.existsAsFile())
                preset.file.deleteFile();

            bar->refresh();
        });
}

void PresetBar::openPresetFolder()
{
    const auto folder = PresetManager::userPresetFolder();
    folder.createDirectory();

    // Through the platform layer: the folder is one argument of the desktop's opener, run as the
    // desktop's user and collected in the background, never a shell command line.
    if (folder.isDirectory())
        ProgramLauncher::openDocument (folder);
}

void PresetBar::showWindowSizeMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel()); // the editor's, as the preset menu

    if (onWindowSizeMenu)
        onWindowSizeMenu (menu);

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&windowSizeKey));
}

//==============================================================================
void PresetBar::beginSave()
{
    nameEditor = std::make_unique<juce::TextEditor> (juce::String(), (juce::juce_wchar) 0);

    auto& editor = *nameEditor;
    editor.setFont (fonts::dmMonoMedium (Layout::editorFontHeight));
    editor.setColour (juce::TextEditor::backgroundColourId, editorBackground);
    editor.setColour (juce::TextEditor::textColourId, palette::readout);
    editor.setColour (juce::TextEditor::outlineColourId, palette::accent.withAlpha (editorOutlineAlpha));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, palette::accent);
    editor.setTextToShowWhenEmpty ("preset name, Enter = save, Esc = cancel", palette::legendDim);

    const auto currentName = presetManager.getCurrentName();
    editor.setText (currentName == defaultPresetName ? juce::String() : currentName, false);
    editor.selectAll();

    editor.onReturnKey = [this] { finishSave (true); };
    editor.onEscapeKey = [this] { finishSave (false); };
    editor.onFocusLost = [this] { finishSave (false); };

    addAndMakeVisible (editor);
    resized();
    editor.grabKeyboardFocus();
    outsideClickWatcher->watch (editor);
    repaint();
}

void PresetBar::finishSave (bool save)
{
    if (nameEditor == nullptr)
        return;

    const auto name = presetNameFrom (nameEditor->getText());

    // The editor is inside its own key or focus handler here, so it goes later. The posted deletion
    // names the editor it was posted for: a new one opened in the meantime stays. The focus goes
    // nowhere: hiding would hand it to the nearest component above that takes it (in the standalone
    // program, a button of the framework's window).
    nameEditor->onFocusLost = nullptr;
    outsideClickWatcher->stop();
    releaseKeyboardFocus (*nameEditor);
    nameEditor->setVisible (false);
    juce::MessageManager::callAsync (
        [safeBar = SafePointer<PresetBar> (this), closing = SafePointer<juce::TextEditor> (nameEditor.get())]
        {
            auto* bar = safeBar.getComponent();

            if (bar != nullptr && closing != nullptr && bar->nameEditor.get() == closing.getComponent())
            {
                bar->nameEditor.reset();
                bar->repaint();
            }
        });

    if (save && name.isNotEmpty())
    {
        const auto failure =
            writeUserPreset (PresetManager::userPresetFolder(), name, presetManager.getManagedParameters());

        if (failure.isEmpty())
        {
            // Saving does not reload: the values stay, and they are now the preset's clean values.
            presetManager.setCurrentName (name);
            presetManager.setCleanValues (presetManager.captureValues());
        }
        else
        {
            showSaveFailure (failure);
        }
    }

    refresh();
}

void PresetBar::showSaveFailure (const juce::String& message)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle ("Preset not saved")
                                      .withMessage (message)
                                      .withButton ("OK")
                                      .withAssociatedComponent (this),
        nullptr);
}
} // namespace qln::ui
