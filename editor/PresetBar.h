#pragma once

#include "processor/PresetManager.h"
#include "ui/SmallKey.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qln::ui
{
/** The strip at the top right of the faceplate: the current preset's name with its category tag and a
    modified marker (" *"), the preset menu behind the name, and nine small keys: previous and next
    preset, the A and B slots, copy to the other slot, undo, redo, SAVE and the window-size menu.

    Everything it changes lives in the processor's PresetManager; the bar keeps only what it shows and
    brings that in line with the manager every 125 ms (repainting only what changed). SAVE opens an
    inline name editor over the name field; Return writes the current values as a user preset file
    (".qlnpreset" in PresetManager::userPresetFolder), Escape or a click anywhere else cancels.

    The keys take no keyboard focus (a plug-in's keys belong to the host): the name editor is the only part
    of the bar that takes keys, and only while it is open.

    Message thread only. Menus, message boxes and posted calls hold a SafePointer to the bar, so an
    answer that arrives after the bar is gone does nothing. */
class PresetBar : public juce::Component, private juce::Timer
{
public:
    /** Builds the keys, shows the manager's current name and starts the 125 ms refresh. */
    explicit PresetBar (PresetManager& manager);
    ~PresetBar() override;

    /** Brings lit and enabled keys, the tag, the name and the modified marker in line with the manager. */
    void refresh();

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;

    /** The preset menu as the name field opens it, with what its answer needs: the list it was built from
        (item id = index + 1) and the user preset its delete item offers, when there is one. */
    struct PresetMenu
    {
        juce::PopupMenu menu;
        std::vector<Preset> presets;
        std::optional<Preset> currentUserPreset;
    };

    /** Builds the preset menu from a fresh list of the manager's presets. */
    PresetMenu buildPresetMenu() const;

    /** Acts on the preset menu's answer `result` (0: dismissed) for the menu `shown`. A preset item loads
        the entry of the list the menu was built from; a user preset whose file has gone meanwhile loads
        nothing. */
    void handlePresetMenuResult (int result, const PresetMenu& shown);

    /** The name field's inside, where the name is drawn and the name editor sits (reduced by 2). */
    juce::Rectangle<int> getNameBox() const noexcept { return nameBox; }

    /** Lets the faceplate fill the window-size menu; the bar shows it at the window-size key. */
    std::function<void (juce::PopupMenu&)> onWindowSizeMenu;

    /** Menu item ids besides the presets (index + 1). */
    enum MenuItemId
    {
        noUserPresetsItem = -100,
        saveItem = -1,
        deleteItem = -2,
        openFolderItem = -3
    };

private:
    void timerCallback() override;

    void selectSlot (int slot);
    void copyToOtherSlot();
    void stepHistory (int direction);
    void showPresetMenu();
    void showWindowSizeMenu();
    void confirmDeletion (const Preset& preset);
    void openPresetFolder();

    void beginSave();
    void finishSave (bool save);
    void showSaveFailure (const juce::String& message);

    PresetManager& presetManager;

    SmallKey previousKey, nextKey, slotAKey, slotBKey, copyKey, undoKey, redoKey, saveKey, windowSizeKey;

    juce::Rectangle<int> nameBox;
    juce::String shownName { "?" }; // no preset name, so the first refresh always takes the manager's
    juce::String categoryTag;
    bool shownModified = false;

    std::unique_ptr<juce::TextEditor> nameEditor;

    /** Cancels the open name editor on a press anywhere else (see PresetBar.cpp). */
    class OutsideClickWatcher;
    std::unique_ptr<OutsideClickWatcher> outsideClickWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
} // namespace qln::ui
