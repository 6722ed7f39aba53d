/*
 * Exercises PresetManager on the test processor's parameters: which twenty parameters it manages,
 * its starting state, and loading factory and custom presets. It also checks value clamping and
 * skipping, how many host gestures each write causes (counted by test::HostRecorder), applying
 * value lists, and stepping through the preset list. The last tests cover the value comparison,
 * undo history reset, the A/B slot index and the state snapshot under a concurrent writer. A load
 * is expected to start from the defaults, so expected results are written as differences from the
 * defaults map. Most tests first move every parameter off its default, so a load that skipped one
 * shows up.
 */
#include "processor/PresetManager.h"
#include "processor/FactoryPresets.h"

#include "LayoutProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

namespace qln
{
namespace
{
// Order matters: the first test compares getManagedParameters() to this list by index, and both
// helpers of the fixture walk it; bypass, delta and gainOut are the three left out.
const char* const managedIds[] = { "target", "range", "speed", "floor", "tight", "mode", "compThreshold",
    "compTargetGR", "latency", "lookahead", "deEss", "character", "characterType", "input", "output", "mix", "zone",
    "zoneLow", "zoneHigh", "zoneAmount" };

// Plain defaults of the managed parameters, matching the layout's default column; every preset's
// listed values replace entries of this baseline.
const std::map<juce::String, float> defaults { { "target", -18.0f }, { "range", 9.0f }, { "speed", 50.0f },
    { "floor", -50.0f }, { "tight", 40.0f }, { "mode", 0.0f }, { "compThreshold", -24.0f }, { "compTargetGR", 4.0f },
    { "latency", 0.0f }, { "lookahead", 15.0f }, { "deEss", 50.0f }, { "character", 0.0f }, { "characterType", 0.0f },
    { "input", 0.0f }, { "output", 0.0f }, { "mix", 100.0f }, { "zone", 0.0f }, { "zoneLow", 200.0f },
    { "zoneHigh", 400.0f }, { "zoneAmount", 50.0f } };

// One row per factory preset: category (empty for the first two), name, and its values in plain
// units, which may repeat a default, as speed 50 does.
struct ExpectedPreset
{
    const char* category;
    const char* name;
    std::map<juce::String, float> values; // what differs from the defaults
};

// The factory presets as users know them, in menu order.
const std::vector<ExpectedPreset> expectedFactory {
    { "", "Default", {} },
    { "", "Transparent", { { "range", 6 }, { "speed", 50 }, { "tight", 30 } } },
    { "Trap", "Trap Lead",
        { { "range", 9 }, { "speed", 60 }, { "tight", 70 }, { "mode", 1 }, { "compTargetGR", 4 },
            { "characterType", 2 }, { "character", 25 } } },
    { "Trap", "Trap Melodic",
        { { "range", 8 }, { "speed", 50 }, { "tight", 55 }, { "mode", 1 }, { "compTargetGR", 3 },
            { "characterType", 0 }, { "character", 20 } } },
    { "Trap", "Trap Adlibs",
        { { "range", 12 }, { "speed", 80 }, { "tight", 80 }, { "target", -20 }, { "characterType", 2 },
            { "character", 35 } } },
    { "Rap", "Rap Verse",
        { { "range", 9 }, { "speed", 70 }, { "tight", 75 }, { "mode", 1 }, { "compTargetGR", 5 }, { "deEss", 60 },
            { "floor", -48 }, { "characterType", 2 }, { "character", 15 } } },
    { "Rap", "Rap Double / Backs", { { "range", 6 }, { "speed", 50 }, { "tight", 50 }, { "target", -21 } } },
    { "Hip Hop", "Hip Hop Boom Bap",
        { { "range", 8 }, { "speed", 50 }, { "tight", 50 }, { "mode", 1 }, { "compTargetGR", 4 },
            { "characterType", 1 }, { "character", 30 } } },
    { "Pop", "Pop Lead",
        { { "range", 8 }, { "speed", 40 }, { "tight", 45 }, { "mode", 1 }, { "compTargetGR", 3 },
            { "characterType", 0 }, { "character", 15 } } },
    { "Pop", "Pop Ballad",
        { { "range", 6 }, { "speed", 30 }, { "tight", 25 }, { "floor", -55 }, { "characterType", 0 },
            { "character", 10 } } },
    { "Chain", "Into FET Comp",
        { { "range", 9 }, { "speed", 60 }, { "tight", 65 }, { "mode", 1 }, { "compTargetGR", 6 } } },
    { "Chain", "Into Opto Comp",
        { { "range", 8 }, { "speed", 40 }, { "tight", 45 }, { "mode", 1 }, { "compTargetGR", 3 } } },
    { "Live", "Live Safe (Low Latency)",
        { { "range", 6 }, { "speed", 60 }, { "tight", 40 }, { "latency", 1 }, { "floor", -45 } } },
};

// Declaration order is construction order: runtime, processor, then the manager and the recorder,
// which both take the processor and so must stay declared after it.
class PresetManagerTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    test::LayoutProcessor processor;
    PresetManager manager { processor.parameters };
    test::HostRecorder host { processor };

    /** Every managed parameter near the top of its travel, where no default and no preset value lies
        (choices go to their last entry, the zone on), and the three unmanaged ones moved. */
    void moveEverythingAwayFromDefaults()
    {
        // A normalised 0.93 lies near the top of every range, for example target at -40 + 0.93 ×
        // 34 ≈ -8.4 LUFS and mix at 93 %, and selects the last entry of a two- or three-entry
        // choice.
        for (const auto* id : managedIds)
            processor.parameter (id).setValueNotifyingHost (0.93f);

        processor.setPlainValue ("bypass", 1.0f);
        processor.setPlainValue ("delta", 1.0f);
        processor.setPlainValue ("gainOut", 3.5f);
        // Forgets the writes above, so the counts a test checks come only from the call under
        // test.
        host.clear();
    }

    // Each managed parameter must sit at its override when one is given, otherwise at its default,
    // within 1e-4 in plain units; context labels the failure messages.
    void expectManagedValues (const std::map<juce::String, float>& overrides, const juce::String& context)
    {
        for (const auto* id : managedIds)
        {
            const auto found = overrides.find (id);
            const auto expected = found != overrides.end() ? found->second : defaults.at (id);
            EXPECT_NEAR (processor.plainValue (id), expected, 1.0e-4f) << context << ": " << id;
        }
    }

    // A non-factory Preset with no file whose value list passes through as given, so tests can
    // include unknown ids, duplicates, and out-of-range or NaN values; loading it makes Custom the
    // current name.
    static Preset presetWith (std::vector<std::pair<juce::String, float>> values)
    {
        return { "Custom", "User", std::move (values), false, {} };
    }
};

// A fresh, uniquely named folder under the system temp directory for a test's user presets,
// deleted with its contents when the object goes out of scope.
class ScopedTemporaryFolder
{
public:
    ScopedTemporaryFolder()
        : folder (
            juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qln-presets", ""))
    {
        folder.createDirectory();
    }

    ~ScopedTemporaryFolder() { folder.deleteRecursively(); }

    const juce::File folder;
};
} // namespace

TEST_F (PresetManagerTest, ManagesEveryParameterButBypassDeltaAndGainOut)
{
    const auto& managed = manager.getManagedParameters();
    ASSERT_EQ (managed.size(), std::size (managedIds));

    for (std::size_t i = 0; i < managed.size(); ++i)
        EXPECT_EQ (managed[i]->getParameterID(), managedIds[i]) << i;
}

// A fresh manager reports Default, counts the current values as clean, fills both A/B slots with
// them, selects slot 0, and has an empty undo history with index -1.
TEST_F (PresetManagerTest, StartsAsDefaultWithCleanValuesAndBothSlotsAtTheCurrentValues)
{
    const auto current = manager.captureValues();
    ASSERT_EQ (current.size(), std::size (managedIds));

    EXPECT_EQ (manager.getCurrentName(), "Default");
    EXPECT_TRUE (PresetManager::valuesMatch (manager.getCleanValues(), current));
    EXPECT_TRUE (PresetManager::valuesMatch (manager.getSlot (0), current));
    EXPECT_TRUE (PresetManager::valuesMatch (manager.getSlot (1), current));
    EXPECT_EQ (manager.getAbSlot(), 0);
    EXPECT_TRUE (manager.getUndoHistory().history.empty());
    EXPECT_EQ (manager.getUndoHistory().historyIndex, -1);
}

// For each factory preset, in menu order: names, category, factory flag and empty file, then every
// managed value after a load from far-off values, and that the loaded values count as clean.
TEST_F (PresetManagerTest, EveryFactoryPresetSetsWhatItListsAndDefaultsTheRest)
{
    const auto& presets = factoryPresets();
    ASSERT_EQ (presets.size(), expectedFactory.size());

    for (std::size_t i = 0; i < presets.size(); ++i)
    {
        const auto& expected = expectedFactory[i];
        EXPECT_EQ (presets[i].name, expected.name) << i;
        EXPECT_EQ (presets[i].category, expected.category) << expected.name;
        EXPECT_TRUE (presets[i].factory) << expected.name;
        EXPECT_EQ (presets[i].file, juce::File()) << expected.name;

        // Every preset starts from the defaults: a zone left on, for instance, goes off.
        moveEverythingAwayFromDefaults();
        manager.loadPreset (presets[i]);

        expectManagedValues (expected.values, expected.name);
        EXPECT_EQ (manager.getCurrentName(), expected.name);
        EXPECT_TRUE (PresetManager::valuesMatch (manager.captureValues(), manager.getCleanValues())) << expected.name;
    }
}

TEST_F (PresetManagerTest, PresetsNeverTouchBypassDeltaOrTheGainReadOut)
{
    // A custom preset that tries to set only the three unmanaged parameters; it is loaded
    // alongside the factory Default, and neither may change them.
    const Preset hostile = presetWith ({ { "bypass", 0.0f }, { "delta", 0.0f }, { "gainOut", -7.0f } });

    for (const auto& preset : { factoryPresets().front(), hostile })
    {
        moveEverythingAwayFromDefaults();
        manager.loadPreset (preset);

        // bypass and delta must stay at 1 and gainOut at 3.5, as moveEverythingAwayFromDefaults
        // left them, while every managed value returns to its default.
        EXPECT_EQ (processor.plainValue ("bypass"), 1.0f) << preset.name;
        EXPECT_EQ (processor.plainValue ("delta"), 1.0f) << preset.name;
        EXPECT_NEAR (processor.plainValue ("gainOut"), 3.5f, 1.0e-4f) << preset.name;
        expectManagedValues ({}, preset.name);
    }
}

TEST_F (PresetManagerTest, PresetValuesAreClampedAndUnusableOnesSkipped)
{
    // target 1e9 clamps to its maximum -6 and lookahead 12.4 snaps to 12; the unknown id and the
    // NaN are skipped, so zoneLow stays at its default 200; of the two range entries the later
    // one, 12, wins.
    manager.loadPreset (presetWith ({ { "target", 1.0e9f }, { "lookahead", 12.4f }, { "noSuchParameter", 3.0f },
        { "zoneLow", std::numeric_limits<float>::quiet_NaN() }, { "range", 3.0f }, { "range", 12.0f } }));

    expectManagedValues ({ { "target", -6.0f }, { "lookahead", 12.0f }, { "range", 12.0f } }, "custom");
    EXPECT_EQ (manager.getCurrentName(), "Custom");
}

// The audio thread must never see the defaults in between: each parameter goes straight to its final
// value, as one gesture, and only when it moves.
TEST_F (PresetManagerTest, LoadingWritesEachParameterOnceAsAGesture)
{
    processor.setPlainValue ("range", 3.0f); // "Transparent" sets 6; the default 9 must not pass through
    processor.setPlainValue ("zone", 1.0f);
    host.clear();

    // factoryPresets()[1] is Transparent; from the state above it moves range from 3 to 6, tight
    // from 40 to 30, and zone from 1 to 0.
    manager.loadPreset (factoryPresets()[1]);

    const auto rangeIndex = processor.parameter ("range").getParameterIndex();
    // A single recorded change for range, equal to the normalised position of 6 dB, shows that no
    // intermediate value was written.
    ASSERT_EQ (host.changes[rangeIndex].size(), 1u);
    EXPECT_FLOAT_EQ (host.changes[rangeIndex].front(), processor.parameter ("range").convertTo0to1 (6.0f));

    // Every parameter the recorder saw changed once, inside one begin and end gesture pair.
    for (const auto& [index, values] : host.changes)
    {
        EXPECT_EQ (values.size(), 1u) << "parameter " << index;
        EXPECT_EQ (host.gestureBegins[index], 1) << "parameter " << index;
        EXPECT_EQ (host.gestureEnds[index], 1) << "parameter " << index;
    }

    // range, tight (default 40, preset 30) and zone move; "speed" 50 is the default and sends nothing.
    EXPECT_EQ (host.totalChanges(), 3);
}

TEST_F (PresetManagerTest, ApplyValues)
{
    // One value per managed parameter, in the managed order; the indices below rely on that order.
    const auto before = manager.captureValues();

    // The current values: no gesture at all.
    manager.applyValues (before);
    EXPECT_EQ (host.totalGestures(), 0);
    EXPECT_EQ (host.totalChanges(), 0);

    // A list of another length (a slot from an incompatible state) never reaches the parameters.
    auto wrongLength = before;
    // One entry longer than the managed list, and filled with 1.0 so that a partial apply would
    // show up as a change.
    wrongLength.push_back (0.5f);
    std::fill (wrongLength.begin(), wrongLength.end(), 1.0f);
    manager.applyValues (wrongLength);
    EXPECT_EQ (host.totalChanges(), 0);

    // One entry changed beyond the tolerance, one within it, one not a number: only the first moves.
    auto changed = before;
    // Index 1 is range and must move to 0.25; index 2, speed, changes by only half of
    // valueTolerance; index 3, floor, gets the NaN and must keep its value.
    changed[1] = 0.25f;
    changed[2] += 0.5f * PresetManager::valueTolerance;
    changed[3] = std::numeric_limits<float>::quiet_NaN();
    manager.applyValues (changed);

    // A single gesture in total, and it ended on range, so neither the small change nor the NaN
    // caused a write.
    EXPECT_EQ (host.totalGestures(), 1);
    EXPECT_EQ (host.gestureEnds[manager.getManagedParameters()[1]->getParameterIndex()], 1);
    EXPECT_FLOAT_EQ (manager.captureValues()[1], 0.25f);
    EXPECT_EQ (manager.captureValues()[3], before[3]);
}

// The cases run in order on one processor: the second lookahead case relies on the first having
// left it at 12, and mix starts at its default 100 for the two non-finite cases.
TEST_F (PresetManagerTest, SetParameterValue)
{
    struct Case
    {
        const char* id;
        float value;
        float expected;
        int gestures;
    };
    const Case cases[] = {
        { "target", -100.0f, -40.0f, 1 },   // clamped into the range
        { "lookahead", 12.4f, 12.0f, 1 },   // snapped to the step
        { "lookahead", 12.2f, 12.0f, 0 },   // snaps to where it already is
        { "zoneHigh", 999.6f, 1000.0f, 1 }, // whole hertz
        { "bypass", 1.0f, 1.0f, 1 },        // any parameter, managed or not
        { "mix", std::numeric_limits<float>::quiet_NaN(), 100.0f, 0 },
        { "mix", std::numeric_limits<float>::infinity(), 100.0f, 0 },
    };

    for (const auto& c : cases)
    {
        host.clear();
        manager.setParameterValue (c.id, c.value);
        EXPECT_NEAR (processor.plainValue (c.id), c.expected, 1.0e-4f) << c.id << " <- " << c.value;
        EXPECT_EQ (host.totalGestures(), c.gestures) << c.id << " <- " << c.value;
    }

    host.clear();
    // An unknown id must send nothing to the host.
    manager.setParameterValue ("noSuchParameter", 1.0f);
    EXPECT_EQ (host.totalChanges(), 0);
}

// One empty folder and one with two user presets: Mine, and a file whose preset is also named
// Default, so the combined list holds two entries with that name.
TEST_F (PresetManagerTest, StepsThroughFactoryThenUserPresetsAndWraps)
{
    ScopedTemporaryFolder empty, withUserPresets;
    withUserPresets.folder.getChildFile ("Mine.qlnpreset").replaceWithText ("<QLNPreset name=\"Mine\"/>");
    withUserPresets.folder.getChildFile ("Shadow.qlnpreset").replaceWithText ("<QLNPreset name=\"Default\"/>");

    struct Case
    {
        const char* from;
        int delta;
        bool userPresets;
        const char* expected;
    };
    // Thirteen factory presets, so distances wrap modulo 13: Transparent at index 1 plus 27 gives
    // 28 mod 13 = 2, Trap Lead; 1 − 60 = −59 gives −59 + 65 = 6, Rap Double / Backs.
    const Case cases[] = {
        { "Pop Ballad", +1, false, "Into FET Comp" }, { "Pop Ballad", -1, false, "Pop Lead" },
        { "Live Safe (Low Latency)", +1, false, "Default" }, // wraps forwards
        { "Default", -1, false, "Live Safe (Low Latency)" }, // and backwards
        { "No Such Preset", +1, false, "Transparent" },      // an unknown name counts as the first
        { "No Such Preset", -1, false, "Live Safe (Low Latency)" },
        { "pop ballad", +1, false, "Transparent" },      // letter case counts
        { "Live Safe (Low Latency)", +1, true, "Mine" }, // user presets follow the factory ones
        { "Mine", -1, true, "Live Safe (Low Latency)" },
        { "Default", +1, true, "Default" },                  // from the last "Default" (the user's): wrap
        { "Transparent", +27, false, "Trap Lead" },          // any distance wraps, forwards
        { "Transparent", -60, false, "Rap Double / Backs" }, // and backwards
    };

    for (const auto& c : cases)
    {
        // Each case starts from values far from any preset, so the checks after the step can tell
        // a real load from a change of name.
        moveEverythingAwayFromDefaults();
        manager.setCurrentName (c.from);
        manager.stepPreset (c.delta, c.userPresets ? withUserPresets.folder : empty.folder);
        EXPECT_EQ (manager.getCurrentName(), c.expected) << c.from << " " << c.delta;

        // Loaded, not just renamed.
        EXPECT_EQ (processor.plainValue ("zone"), 0.0f) << c.from << " " << c.delta;
        EXPECT_TRUE (PresetManager::valuesMatch (manager.captureValues(), manager.getCleanValues()));
    }
}

// The comparison must be symmetric (each case runs both ways), accept a difference of half a
// tolerance, reject one of four, reject lists of different length, and never match NaN, not even
// NaN against NaN.
TEST_F (PresetManagerTest, ValuesMatch)
{
    constexpr float t = PresetManager::valueTolerance;
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        ValueList a, b;
        bool match;
    };
    const Case cases[] = {
        { {}, {}, true },
        { { 0.5f, 0.25f }, { 0.5f, 0.25f }, true },
        { { 0.5f, 0.25f }, { 0.5f + 0.5f * t, 0.25f }, true },
        { { 0.5f, 0.25f }, { 0.5f, 0.25f + 4.0f * t }, false },
        { { 0.5f }, { 0.5f, 0.5f }, false },
        { { nan }, { nan }, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (PresetManager::valuesMatch (c.a, c.b), c.match) << c.a.size() << " vs " << c.b.size();
        EXPECT_EQ (PresetManager::valuesMatch (c.b, c.a), c.match) << "swapped";
    }
}

TEST_F (PresetManagerTest, ResetHistoryLeavesOneEntryAndNothingPending)
{
    // A busy history: three entries, the index in the middle, and a pending change with a
    // timestamp; resetHistory must discard all of it.
    PresetManager::UndoHistory busy;
    busy.history = { ValueList (20, 0.1f), ValueList (20, 0.2f), ValueList (20, 0.3f) };
    busy.historyIndex = 1;
    busy.pendingValues = ValueList (20, 0.4f);
    busy.pendingTime = 12.5;
    manager.setUndoHistory (busy);

    const auto loaded = manager.captureValues();
    manager.resetHistory (loaded);

    const auto history = manager.getUndoHistory();
    ASSERT_EQ (history.history.size(), 1u);
    EXPECT_EQ (history.history.front(), loaded);
    EXPECT_EQ (history.historyIndex, 0);
    EXPECT_EQ (history.pendingValues, loaded);
    // After the reset the pending values equal the single entry, and pendingTime is -1.
    EXPECT_EQ (history.pendingTime, -1.0);
}

TEST_F (PresetManagerTest, ActiveSlotStaysAOrB)
{
    // Pairs of the value given and the slot stored: 7 ends up as 1 and -1 as 0.
    const std::pair<int, int> cases[] = { { 1, 1 }, { 0, 0 }, { 7, 1 }, { -1, 0 } };

    for (const auto& [given, stored] : cases)
    {
        manager.setAbSlot (given);
        EXPECT_EQ (manager.getAbSlot(), stored) << given;
    }
}

// The host's state calls read and replace the stored data from their own thread while the message thread
// changes it: a saved picture is never half of one load and half of another.
TEST_F (PresetManagerTest, StatePictureIsNeverTorn)
{
    // The loader restores Even with slot 0 and zeros in both slots, and Odd with slot 1 and ones
    // in both, so name, slot index and both lists agree in any whole picture.
    const auto values = manager.captureValues();
    ValueList zeros (values.size(), 0.0f), ones (values.size(), 1.0f);
    std::atomic<bool> done { false };

    std::thread loader (
        [&]
        {
            for (int i = 0; i < 2000; ++i)
            {
                const auto odd = (i % 2) == 1;
                manager.restoreState (odd ? "Odd" : "Even", odd ? 1 : 0, { odd ? ones : zeros, odd ? ones : zeros });
            }
            done = true;
        });

    int torn = 0;
    // Reads snapshots until the loader finishes; a picture still named Default predates the first
    // restore and proves nothing.
    while (! done)
    {
        const auto picture = manager.getStateData();
        const auto odd = picture.name == "Odd";
        if (picture.name == "Default")
            continue;
        // A picture counts as torn when the slot index disagrees with the name, slot A holds the
        // other restore's list, or the two slots differ.
        if (picture.abSlot != (odd ? 1 : 0) || picture.slots[0] != (odd ? ones : zeros)
            || picture.slots[1] != picture.slots[0])
            ++torn;
    }

    loader.join();
    EXPECT_EQ (torn, 0);
}

} // namespace qln
