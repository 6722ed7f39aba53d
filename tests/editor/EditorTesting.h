#pragma once

#include "PresetBarTesting.h"
#include "processor/ProcessorTesting.h"
#include "support/TestSignals.h"
#include "ui/harness/ProbingRenderer.h"
#include "update/LoopbackServer.h"

#include <cstdlib>
#include <memory>

namespace qln::test
{
/** QLN_UPDATE_URL points at `url` for the object's lifetime, so no update check ever reaches the real
    service. */
class UpdateUrl
{
public:
    explicit UpdateUrl (const juce::String& url)
        : previous (std::getenv ("QLN_UPDATE_URL") != nullptr ? std::getenv ("QLN_UPDATE_URL") : "")
        , hadPrevious (std::getenv ("QLN_UPDATE_URL") != nullptr)
    {
        ::setenv ("QLN_UPDATE_URL", url.toRawUTF8(), 1);
    }

    ~UpdateUrl()
    {
        if (hadPrevious)
            ::setenv ("QLN_UPDATE_URL", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("QLN_UPDATE_URL");
    }

    UpdateUrl (const UpdateUrl&) = delete;
    UpdateUrl& operator= (const UpdateUrl&) = delete;

    /** A loopback address on which nothing listens: a check there fails at once. */
    static juce::String closedPortUrl()
    {
        return "http://127.0.0.1:" + juce::String (LoopbackServer::closedPort()) + "/latest.json";
    }

private:
    juce::String previous;
    bool hadPrevious = false;
};

/** XDG_CONFIG_HOME unset for the object's lifetime: the update client carries a state file over from
    there, which must never be the real one of whoever runs the tests. */
class NoXdgConfigHome
{
public:
    NoXdgConfigHome()
        : previous (std::getenv ("XDG_CONFIG_HOME") != nullptr ? std::getenv ("XDG_CONFIG_HOME") : "")
        , hadPrevious (std::getenv ("XDG_CONFIG_HOME") != nullptr)
    {
        ::unsetenv ("XDG_CONFIG_HOME");
    }

    ~NoXdgConfigHome()
    {
        if (hadPrevious)
            ::setenv ("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
    }

    NoXdgConfigHome (const NoXdgConfigHome&) = delete;
    NoXdgConfigHome& operator= (const NoXdgConfigHome&) = delete;

private:
    juce::String previous;
    bool hadPrevious = false;
};

/** A real processor (timer stopped) in a home folder of its own, with the update service pointed at a
    closed loopback port. */
struct ProcessorFixture
{
    ProcessorFixture() { processor->prepareToPlay (44100.0, 512); }

    ui::test::TemporaryHome home; // first: nothing may read the real home folder
    NoXdgConfigHome noXdgConfigHome;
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
