#include "ui/Readout.h"
#include "WidgetTesting.h"
#include "processor/LayoutProcessor.h"
#include "ui/Palette.h"
#include "ui/TextConstants.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

namespace qln::ui
{
namespace
{
using qln::test::HostRecorder;
using qln::test::LayoutProcessor;

constexpr int readoutWidth = 96, readoutHeight = 21;

/** A formatter like the faceplate's: one decimal, the typographic minus, a unit. */
juce::String decibels (float value)
{
    const auto magnitude = juce::String (std::abs (value), 1);
    return (value <= -0.05f ? minusSign + magnitude : magnitude) + " dB";
}

/** The parameter's own text with the typographic minus, as the readout shows it without a formatter. */
juce::String shownText (juce::RangedAudioParameter& parameter)
{
    return parameter.getText (parameter.getValue(), 0).replace ("-", minusSign);
}
} // namespace

TEST (Readout, ShowsItsTextFromTheStartAndFollowsTheParameter)
{
    LayoutProcessor processor;
    processor.setPlainValue (parameterIds::input, -3.0f);
    Readout readout (processor.parameter (parameterIds::input), decibels);

    EXPECT_EQ (readout.getText(), minusSign + "3.0 dB");
    EXPECT_EQ (readout.getTooltip(), "Double click to type a value");
    EXPECT_EQ (readout.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::IBeamCursor));

    processor.setPlainValue (parameterIds::input, 4.5f);
    EXPECT_EQ (readout.getText(), "4.5 dB");
}

// Without a formatter the parameter's own text shows, with the typographic minus for negative numbers.
TEST (Readout, ParameterTextsShowTheTypographicMinus)
{
    LayoutProcessor processor;
    struct Case
    {
        const char* identifier;
        float value;
    };
    const Case cases[] = { { parameterIds::target, -18.0f }, { parameterIds::input, -0.5f },
        { parameterIds::input, 6.0f }, { parameterIds::floor, -70.0f }, { parameterIds::zoneLow, 250.0f } };

    for (const auto& c : cases)
    {
        processor.setPlainValue (c.identifier, c.value);
        Readout readout (processor.parameter (c.identifier), nullptr);
        EXPECT_EQ (readout.getText(), shownText (processor.parameter (c.identifier))) << c.identifier;
        EXPECT_FALSE (readout.getText().containsChar ('-')) << c.identifier;
        EXPECT_EQ (readout.getText().startsWith (minusSign), c.value < 0.0f) << c.identifier;
    }
}

// A value that changes without changing the text shown costs no repaint.
TEST (Readout, RepaintsOnlyWhenItsTextChanges)
{
    LayoutProcessor processor;
    Readout readout (
        processor.parameter (parameterIds::input), [] (float v) { return juce::String (juce::roundToInt (v)); });
    readout.setBounds (0, 0, readoutWidth, readoutHeight);
    const auto repaints = test::countRepaints (readout);

    processor.setPlainValue (parameterIds::input, 0.2f); // still "0"
    processor.setPlainValue (parameterIds::input, 0.4f);
    EXPECT_EQ (*repaints, 0);

    processor.setPlainValue (parameterIds::input, 1.0f);
    EXPECT_EQ (*repaints, 1);
    EXPECT_EQ (readout.getText(), "1");
    test::stopCounting (readout);
}

// The text is centred in the field, squeezed rather than cut when long; dimmed it loses its glow and amber.
TEST (Readout, PaintsItsTextCentredAndDimsIt)
{
    LayoutProcessor processor;
    Readout readout (processor.parameter (parameterIds::speed), nullptr);
    readout.setBounds (0, 0, readoutWidth, readoutHeight);

    const auto lit = test::renderComponent (readout, 2.0f);
    ASSERT_EQ (lit.texts.size(), 1u);
    EXPECT_EQ (lit.texts[0].text, readout.getText());
    EXPECT_TRUE (lit.texts[0].fits) << "squeezed to fit the field";
    EXPECT_NEAR (lit.texts[0].box.getCentreX(), readoutWidth / 2.0f, 1.0f);

    readout.dimmed = true;
    const auto dim = test::renderComponent (readout, 2.0f);
    const auto brightest = [] (const juce::Image& image)
    {
        float best = 0.0f;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                best = juce::jmax (best, c.getPerceivedBrightness() * c.getFloatAlpha());
            }
        return best;
    };
    EXPECT_LT (brightest (dim.image), 0.5f * brightest (lit.image));
}

TEST (Readout, Snapshots)
{
    LayoutProcessor processor;
    processor.setPlainValue (parameterIds::target, -18.0f);
    Readout normal (processor.parameter (parameterIds::target), nullptr);
    Readout dimmed (processor.parameter (parameterIds::floor), nullptr);
    Readout squeezed (processor.parameter (parameterIds::speed), nullptr);
    Readout typing (processor.parameter (parameterIds::input), nullptr);
    dimmed.dimmed = true;

    juce::Component panel;
    panel.setBounds (0, 0, 4 * 110, 40);
    int x = 7;
    for (auto* readout : { &normal, &dimmed, &squeezed, &typing })
    {
        readout->setBounds (x, 10, readoutWidth, readoutHeight);
        panel.addAndMakeVisible (readout);
        x += 110;
    }
    typing.mouseDoubleClick (test::mouseEvent (typing, { 10.0f, 10.0f }, {}, 2)); // the inline editor, unfocused

    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto rendering = test::renderPainting (panel.getWidth(), panel.getHeight(), scale,
            [&] (juce::Graphics& g)
            {
                g.fillAll (juce::Colour (0xff1b1c1f));
                panel.paintEntireComponent (g, true);
            });
        EXPECT_TRUE (test::writeSnapshot (rendering.image, "readouts-" + juce::String (juce::roundToInt (scale)) + "x")
                         .isEmpty());
    }

    panel.removeAllChildren();
}

//==============================================================================
/** Typing into a readout in a real window: double-click, keys through the window, the message loop run so
    that the editor's key and focus messages and the posted deletion really happen. */
class ReadoutTyping : public test::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;

        readout = std::make_unique<Readout> (processor.parameter (parameterIds::input), nullptr);
        readout->setBounds (20, 20, readoutWidth, readoutHeight);
        window.addAndMakeVisible (*readout);
        elsewhere.setWantsKeyboardFocus (true);
        elsewhere.setBounds (200, 20, 50, 20);
        window.addAndMakeVisible (elsewhere);
        host.clear();
    }

    void TearDown() override
    {
        window.removeAllChildren();
        readout.reset();
        WindowTest::TearDown();
    }

    void startTyping()
    {
        readout->mouseDoubleClick (test::mouseEvent (*readout, { 30.0f, 10.0f }, {}, 2));
        ASSERT_NE (readout->getEditor(), nullptr);
        ASSERT_TRUE (test::pumpUntil ([this] { return readout->getEditor()->hasKeyboardFocus (false); }, 2000))
            << "the inline editor takes the keyboard focus";
    }

    /** Runs the loop until the editor is gone (its deletion is posted), or fails after a while. */
    void finishLoop()
    {
        test::pumpMessages (50);
        EXPECT_TRUE (test::pumpUntil ([this] { return readout == nullptr || readout->getEditor() == nullptr; }, 2000))
            << "the editor is deleted on a later turn of the loop";
    }

    float value() { return processor.plainValue (parameterIds::input); }
    int inputIndex() { return processor.parameter (parameterIds::input).getParameterIndex(); }

    LayoutProcessor processor;
    HostRecorder host { processor };
    std::unique_ptr<Readout> readout;
    juce::Component elsewhere;
};

// The editor opens with the current value, all selected, with the typographic minus.
TEST_F (ReadoutTyping, OpensWithTheCurrentValueSelected)
{
    processor.setPlainValue (parameterIds::input, -2.5f);
    startTyping();
    auto* editor = readout->getEditor();
    EXPECT_EQ (editor->getText(), shownText (processor.parameter (parameterIds::input)));
    EXPECT_EQ (editor->getHighlightedRegion(), juce::Range<int> (0, editor->getTotalNumChars()));
}

// Return commits once, as one gesture, even when a second Return is already on its way; a typed
// U+2212 minus counts as a minus.
TEST_F (ReadoutTyping, ReturnCommitsExactlyOnceAsOneGesture)
{
    startTyping();
    typeText (minusSign + "6");
    pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    finishLoop();

    EXPECT_FLOAT_EQ (value(), -6.0f);
    EXPECT_EQ (host.gestureBegins[inputIndex()], 1);
    EXPECT_EQ (host.gestureEnds[inputIndex()], 1);
    EXPECT_EQ (host.changes[inputIndex()].size(), 1u);
    EXPECT_EQ (readout->getText(), minusSign + "6.0 dB");
    EXPECT_EQ (readout->getNumChildComponents(), 0) << "the editor was deleted";
}

// Escape, and Return on a blank field, leave the parameter alone.
TEST_F (ReadoutTyping, EscapeAndBlankKeepTheValue)
{
    processor.setPlainValue (parameterIds::input, 2.0f);
    host.clear();

    struct Case
    {
        const char* what;
        juce::String typed;
        juce::KeyPress key;
    };
    const Case cases[] = { { "Escape", "9", juce::KeyPress (juce::KeyPress::escapeKey) },
        { "blank", "   ", juce::KeyPress (juce::KeyPress::returnKey) } };

    for (const auto& c : cases)
    {
        startTyping();
        typeText (c.typed);
        pressKey (c.key);
        finishLoop();
        EXPECT_FLOAT_EQ (value(), 2.0f) << c.what;
        EXPECT_EQ (host.totalGestures(), 0) << c.what;
        EXPECT_EQ (host.totalChanges(), 0) << c.what;
    }
}

// The parameter's parser reads the text and the parameter keeps it within its range.
TEST_F (ReadoutTyping, TypedValuesAreLimitedToTheRange)
{
    struct Case
    {
        juce::String typed;
        float expected;
    };
    const Case cases[] = { { "500", 24.0f }, { minusSign + "100 dB", -24.0f }, { "-7.5", -7.5f }, { "+3 dB", 3.0f } };

    for (const auto& c : cases)
    {
        startTyping();
        typeText (c.typed);
        pressKey (juce::KeyPress (juce::KeyPress::returnKey));
        finishLoop();
        EXPECT_FLOAT_EQ (value(), c.expected) << c.typed;
    }
}

// Clicking elsewhere commits what was typed, once.
TEST_F (ReadoutTyping, FocusLossCommitsOnce)
{
    startTyping();
    typeText ("3");
    elsewhere.grabKeyboardFocus();
    finishLoop();

    EXPECT_FLOAT_EQ (value(), 3.0f);
    EXPECT_EQ (host.gestureBegins[inputIndex()], 1);
    EXPECT_EQ (host.gestureEnds[inputIndex()], 1);
}

// A posted deletion that arrives after the readout is gone does nothing.
TEST_F (ReadoutTyping, PostedDeletionAfterTheReadoutIsGoneIsHarmless)
{
    startTyping();
    typeText ("5");
    readout->getEditor()->onReturnKey(); // as the editor's posted Return message would
    EXPECT_FLOAT_EQ (value(), 5.0f);

    window.removeAllChildren();
    readout.reset();
    test::pumpMessages (50);
    SUCCEED();
}

// A new double-click before the old editor's deletion has run keeps the new editor.
TEST_F (ReadoutTyping, PostedDeletionSparesANewEditor)
{
    startTyping();
    typeText ("1");
    readout->getEditor()->onReturnKey();
    startTyping();
    auto* fresh = readout->getEditor();
    test::pumpMessages (100);

    EXPECT_EQ (readout->getEditor(), fresh);
    EXPECT_TRUE (fresh->isVisible());
    EXPECT_TRUE (fresh->hasKeyboardFocus (false));
}
} // namespace qln::ui
