// The plug-in state and the user preset file.

#include "FuzzTargets.h"

#include "processor/PluginState.h"
#include "processor/PresetManager.h"
#include "processor/UserPresets.h"

#include "../processor/LayoutProcessor.h"

#include <cmath>
#include <memory>

namespace qln::fuzz
{
namespace
{
// Frames text as the binary block the state reader takes: the four-byte tag, a length that counts
// the text plus its closing zero byte, the text, then that zero. For "ab" the block is 4 + 4 + 2 +
// 1 = 11 bytes, with length 3.
juce::MemoryBlock binaryOf (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) text.size() + 1);
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::string textOf (const juce::MemoryBlock& block)
{
    // Undoes the framing of a saved block by skipping the 8 header bytes and dropping the closing
    // zero. An 11-byte block gives back its 2 text bytes, so the block must be at least 9 bytes
    // long.
    return { static_cast<const char*> (block.getData()) + 8, block.getSize() - 9 };
}

/** The processor pieces the state reader needs, made once. */
struct StateContext
{
    test::LayoutProcessor processor;
    PresetManager presets { processor.parameters };
    // The schema is built from the processor and the preset manager, so both must exist first; the
    // member order gives that.
    StateSchema schema = StateSchema::of (processor, presets);
    StateExtras extras;

    StateContext()
    {
        // The name holds an ampersand, quotes and angle brackets, so every saved seed carries
        // characters that XML writing must escape.
        extras.presetName = "Vox & \"Lead\" <2>";
        // Two captured value sets fill the slots, so the saved seed carries slot values as well as
        // the parameter tree.
        extras.slots = { presets.captureValues(), presets.captureValues() };
    }
};
} // namespace

Target stateTarget()
{
    // Shared so that the seeds and run lambdas, which outlive this call, use one processor and
    // schema built once.
    auto context = std::make_shared<StateContext>();

    const auto seeds = [context]
    {
        juce::MemoryBlock saved;
        writePluginState (context->processor.parameters.copyState(), context->extras, saved);
        // The seed is the saved text without its binary frame; run frames each mutated text again
        // with binaryOf.
        return std::vector<std::string> { textOf (saved) };
    };

    const auto run = [context] (const std::string& input)
    {
        const auto block = binaryOf (input);
        const auto loaded = readPluginState (block.getData(), (int) block.getSize(), context->schema);

        // An input that does not load is no finding; the return value only tells whether it
        // loaded.
        if (! loaded.has_value())
            return false;

        // Ranges a loaded state must keep: meter mode 0 to 2, editor scale 0.75 to 2.0, A/B slot 0
        // or 1, and a name no longer than the preset limit. The negated scale test also catches
        // NaN.
        if (loaded->meterMode < 0 || loaded->meterMode > 2
            || ! (loaded->editorScale >= 0.75f && loaded->editorScale <= 2.0f) || loaded->abSlot < 0
            || loaded->abSlot > 1 || loaded->presetName.length() > Preset::maxNameLength)
            fail ("a restored number is out of range", input);

        for (const auto& slot : loaded->slots)
            if (slot)
                for (const auto value : *slot)
                    if (! (value >= 0.0f && value <= 1.0f))
                        fail ("a slot value is out of range", input);

        for (const auto& child : loaded->tree)
            if (! std::isfinite ((double) child.getProperty ("value")))
                fail ("a parameter value is not finite", input);

        // Whatever loads saves back as a block that loads, and that block saves back unchanged.
        StateExtras extras = context->extras;
        // The name read back replaces the fixed one, so this round trip saves what was loaded and
        // not the context's own name.
        extras.presetName = loaded->presetName;
        juce::MemoryBlock again;
        writePluginState (loaded->tree, extras, again);
        const auto reloaded = readPluginState (again.getData(), (int) again.getSize(), context->schema);

        if (! reloaded.has_value())
            fail ("a loaded state saves back as a block that does not load", input);

        juce::MemoryBlock third;
        writePluginState (reloaded->tree, extras, third);

        // The first save may normalise the input, so the fixed point is checked from the second
        // save on: saving the reloaded tree must give the same bytes as the block it was read
        // from.
        if (third != again)
            fail ("a saved state does not save back unchanged", input);

        return true;
    };

    return { "state", &xmlPieces, seeds, run };
}

Target presetTarget (const juce::File& folder)
{
    // Every run overwrites this one file, and readUserPreset then reads it from disk.
    const auto file = folder.getChildFile ("fuzz.qlnpreset");
    auto context = std::make_shared<StateContext>();

    // Written as the editor writes a preset: the framework's writer, its default text format.
    const auto seeds = [context]
    {
        juce::XmlElement root (userPresetFormat::rootTag);
        root.setAttribute (userPresetFormat::nameAttribute, "Vox & \"Lead\" <2>");
        root.setAttribute ("version", "1.1.0");

        // One Param child per managed parameter, with its current value in the parameter's plain
        // range through convertFrom0to1.
        for (const auto* parameter : context->presets.getManagedParameters())
        {
            auto* param = root.createNewChildElement (userPresetFormat::paramTag);
            param->setAttribute (userPresetFormat::idAttribute, parameter->getParameterID());
            param->setAttribute (
                userPresetFormat::valueAttribute, (double) parameter->convertFrom0to1 (parameter->getValue()));
        }

        return std::vector<std::string> { root.toString().toStdString() };
    };

    const auto run = [file] (const std::string& input)
    {
        file.replaceWithData (input.data(), input.size());
        const auto preset = readUserPreset (file);

        if (! preset.has_value())
            return false;

        // The reader must cut or reject longer names, so none above the preset limit may come
        // back.
        if (preset->name.length() > Preset::maxNameLength)
            fail ("a preset name is longer than any kept", input);

        for (const auto& [identifier, value] : preset->values)
            if (! std::isfinite (value))
                fail ("a preset value is not finite", input);

        return true;
    };

    return { "preset", &xmlPieces, seeds, run };
}
} // namespace qln::fuzz
