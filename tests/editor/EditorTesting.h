#pragma once

#include "PresetBarTesting.h"
#include "editor/QlnEditor.h"
#include "processor/ProcessorTesting.h"
#include "support/ScopedVariable.h"
#include "support/TestSignals.h"
#include "ui/harness/ProbingRenderer.h"
#include "update/LoopbackServer.h"

#include <memory>

namespace qln::test
{
/** QLN_UPDATE_URL points at `url` for the object's lifetime, so no update check ever reaches the real
    service. */
class UpdateUrl
{
public:
    explicit UpdateUrl (const juce::String& url)
        : variable ("QLN_UPDATE_URL", url.toRawUTF8())
    {
    }

    /** A loopback address on which nothing listens: a check there fails at once. */
    static juce::String closedPortUrl()
    {
        return "http://127.0.0.1:" + juce::String (LoopbackServer::closedPort()) + "/latest.json";
    }

private:
    ScopedVariable variable;
};

/** A real processor (timer stopped) in a home folder of its own, with the update service pointed at a
    closed loopback port. */
struct ProcessorFixture
{
    ProcessorFixture() { processor->prepareToPlay (44100.0, 512); }

    ui::test::TemporaryHome home; // first: nothing may read the real home folder
    // The update client carries a state file over from XDG_CONFIG_HOME, which must never be the real one of
    // whoever runs the tests.
    ScopedVariable noXdgConfigHome { "XDG_CONFIG_HOME", nullptr };
    UpdateUrl updateUrl { UpdateUrl::closedPortUrl() };
    std::unique_ptr<QlnProcessor> processor = makeProcessor();

    float plain (const char* identifier) { return plainValue (*processor, identifier); }
    void setPlain (const char* identifier, float value) { setPlainValue (*processor, identifier, value); }

    /** `seconds` of a 440 Hz tone at `amplitude` in stereo blocks of 512, without a transport: the
        processor is live while the input peaks above its threshold. */
    void playTone (double seconds, double amplitude = 0.3)
    {
        play (*processor, signals::sine (44100.0, 440.0, amplitude, seconds), 512, 2);
    }

    /** One block of silence: the processor stops being live. */
    void playSilence() { play (*processor, std::vector<double> (512, 0.0), 512, 2); }
};

/** Closes every menu and alert and waits until they are gone. */
inline void closeMenusAndAlerts()
{
    constexpr int settleMs = 3000; // upper bound for each to go; usually a few ms
    juce::PopupMenu::dismissAllActiveMenus();
    while (auto* modal = juce::Component::getCurrentlyModalComponent())
    {
        modal->exitModalState (0);
        ui::test::pumpUntil ([modal] { return juce::Component::getCurrentlyModalComponent() != modal; }, settleMs);
    }
    ui::test::pumpMessages (50);
}

/** The editor of a ProcessorFixture's processor in a real window on the display that holds the keyboard
    focus, for tests that need its timer (frames only run while it is showing), the focus or menus.
    Skipped without a display. */
class EditorInWindow : public ui::test::WindowTest, public ProcessorFixture
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;

        editor = std::make_unique<QlnEditor> (*processor);
        window.setSize (editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible (*editor);
    }

    void TearDown() override
    {
        editor.reset();
        ui::test::pumpMessages (50);
        WindowTest::TearDown();
    }

    static void closeAll() { closeMenusAndAlerts(); }

    std::unique_ptr<QlnEditor> editor;
};

/** A hyphen-minus used as a minus sign: before a digit and not after a letter or digit ("QLN-1" is a name,
    "10-30" a range). */
inline bool hasHyphenAsMinus (const juce::String& text)
{
    for (int i = 0; i + 1 < text.length(); ++i)
        if (text[i] == '-' && juce::CharacterFunctions::isDigit (text[i + 1])
            && (i == 0 || ! juce::CharacterFunctions::isLetterOrDigit (text[i - 1])))
            return true;

    return false;
}

/** Every text reported fits its box and none uses a hyphen as a minus sign. */
inline void expectTextsFitAndUseTheMinusSign (const std::vector<ui::test::DrawnText>& texts, const char* where)
{
    for (const auto& t : texts)
    {
        EXPECT_TRUE (t.fits) << where << ": \"" << t.text << "\" does not fit its box";
        EXPECT_FALSE (hasHyphenAsMinus (t.text)) << where << ": \"" << t.text << "\" uses a hyphen as minus";
    }
}
} // namespace qln::test
