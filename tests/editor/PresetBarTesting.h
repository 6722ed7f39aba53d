#pragma once

#include "editor/PresetBar.h"
#include "processor/ProcessorTesting.h"
#include "support/ScopedVariable.h"
#include "support/TestRoot.h"
#include "ui/WidgetTesting.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace qln::ui::test
{
/** HOME points at a fresh folder for the object's lifetime, so the user preset folder (below
    ~/.config on this platform) is the test's own and starts missing. */
class TemporaryHome
{
public:
    juce::File presetFolder() const { return PresetManager::userPresetFolder(); }

    qln::test::TestRoot root;

private:
    qln::test::ScopedVariable home { "HOME", root.folder.getFullPathName().toRawUTF8() }; // after the root
};

/** The bar's key of that name. */
inline SmallKey& key (PresetBar& bar, const juce::String& name)
{
    for (auto* child : bar.getChildren())
        if (auto* smallKey = dynamic_cast<SmallKey*> (child); smallKey != nullptr && smallKey->getName() == name)
            return *smallKey;

    ADD_FAILURE() << "no key " << name;
    static SmallKey none ("none", {});
    return none;
}

/** The bar's inline name editor while one exists (visible or waiting for its posted deletion). */
inline juce::TextEditor* nameEditor (PresetBar& bar)
{
    for (auto* child : bar.getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
            return editor;

    return nullptr;
}

/** A real processor (its timer stopped: the tests tick it) and a preset bar on its manager at the
    faceplate's size. */
struct BarFixture
{
    BarFixture()
    {
        bar = std::make_unique<PresetBar> (processor->presetManager);
        bar->setBounds (0, 0, barWidth, barHeight);
    }

    ~BarFixture() { bar.reset(); }

    static constexpr int barWidth = 502, barHeight = 42;

    PresetManager& manager() { return processor->presetManager; }

    /** The bar's key of that name. */
    SmallKey& key (const juce::String& name) { return test::key (*bar, name); }

    /** Clicks a key the way a mouse click does (a disabled key ignores it) and delivers the click. */
    void press (const juce::String& name)
    {
        key (name).triggerClick();
        qln::test::deliverPostedMessages();
    }

    /** The inline name editor while one exists (visible or waiting for its posted deletion). */
    juce::TextEditor* nameEditor() { return test::nameEditor (*bar); }

    float plain (const char* identifier) { return qln::test::plainValue (*processor, identifier); }
    void setPlain (const char* identifier, float value) { qln::test::setPlainValue (*processor, identifier, value); }

    /** Records the current values as an undo step, as the processor's timer does after 0.3 s of quiet. */
    void recordUndoStep()
    {
        processor->timerTick (clock);
        clock += 1.0;
        processor->timerTick (clock);
        clock += 1.0;
    }

    TemporaryHome home; // before the processor: nothing may read the real home folder
    std::unique_ptr<QlnProcessor> processor = qln::test::makeProcessor();
    std::unique_ptr<PresetBar> bar;
    double clock = 100.0;
};
} // namespace qln::ui::test
