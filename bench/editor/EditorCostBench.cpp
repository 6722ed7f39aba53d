// What the editor adds to its process's CPU time while a host plays audio into the processor in real
// time: the editor shown, hidden by the host, and after playback (the STOPPED picture), at 100 % and
// 200 %. Each figure is the process's CPU time over a stretch of wall time (both threads of work and the
// framework's), minus the same stretch without an editor, as a share of one core.
//
// The editor sits in a window of its own inside a "host" window, as a plug-in host on Linux embeds it;
// hiding means hiding the host's window only, as hosts do when their plug-in window is closed.
//
// Run under a virtual display large enough for 200 % (2320 x 1920):
//   xvfb-run -a -s "-screen 0 2560x2048x24" ./build/bench/qln_editor_cost [seconds per stretch]
#include "editor/QlnEditor.h"
#include "processor/QlnProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

// Last: Xlib's macros (Bool, Status, ...) clash with the framework's names.
#include <X11/Xlib.h>

// The framework's platform message dispatch (its Linux messaging code): the modal loop is compiled out.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// Ignored, as a standalone program's framework handler would: without a window manager the framework
// asks for window properties whose atoms the bare display never made.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

double cpuSeconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

/** A host's audio thread: blocks of 512 at 44.1 kHz, each at its time. Playing: a voice-like tone (three
    partials with vibrato) in phrases of 1.6 s at four levels with 0.4 s of room noise between them; stopped:
    silence, as a host keeps calling the processor while its transport stands. */
class RealTimeFeed
{
public:
    explicit RealTimeFeed (qln::QlnProcessor& p)
        : processor (p)
    {
        thread = std::thread ([this] { run(); });
    }

    ~RealTimeFeed()
    {
        running = false;
        thread.join();
    }

    std::atomic<bool> playing { true };

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random noise (3);
        constexpr double levelsDb[] = { -20.0, -12.0, -26.0, -16.0 };
        auto next = std::chrono::steady_clock::now();
        std::int64_t sample = 0;
        double phase = 0.0;

        while (running)
        {
            for (int i = 0; i < blockSize; ++i, ++sample)
            {
                const auto t = (double) sample / sampleRate;
                const auto inPhrase = std::fmod (t, 2.0) < 1.6;
                const auto level = std::pow (10.0, levelsDb[(int) (t / 2.0) % 4] / 20.0);
                phase += juce::MathConstants<double>::twoPi * 220.0 * (1.0 + 0.01 * std::sin (6.0 * t)) / sampleRate;
                const auto voice = 0.6 * std::sin (phase) + 0.3 * std::sin (2.0 * phase) + 0.1 * std::sin (3.0 * phase);
                const auto room = 3.0e-4 * (noise.nextDouble() * 2.0 - 1.0);
                const auto x = playing ? (inPhrase ? level * voice : room) : 0.0;
                buffer.setSample (0, i, (float) x);
                buffer.setSample (1, i, (float) x);
            }

            processor.processBlock (buffer, midi);
            next += std::chrono::microseconds ((long long) (1.0e6 * blockSize / sampleRate));
            std::this_thread::sleep_until (next);
        }
    }

    qln::QlnProcessor& processor;
    std::atomic<bool> running { true };
    std::thread thread;
};

/** What a stretch of wall time cost: the process's CPU share of one core, and the longest and the 99th
    percentile of the message thread's CPU time per message it dispatched (a frame, a repaint, ...). */
struct Stretch
{
    double share = 0.0;
    double longestMs = 0.0, p99Ms = 0.0;
};

/** Dispatches messages for `seconds`, as the host's message loop would, waiting for them when there are
    none (the processor's 50 ms timer always wakes it). */
Stretch run (double seconds)
{
    std::vector<double> jobs;
    const auto wallStart = std::chrono::steady_clock::now();
    const auto end = wallStart + std::chrono::duration<double> (seconds);
    const auto cpuStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);

    while (std::chrono::steady_clock::now() < end)
    {
        const auto before = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
        juce::dispatchNextMessageOnSystemQueue (false);
        jobs.push_back (cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - before);
    }

    Stretch s;
    const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
    s.share = (cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / wall;
    std::sort (jobs.begin(), jobs.end());
    if (! jobs.empty())
    {
        s.longestMs = 1000.0 * jobs.back();
        s.p99Ms = 1000.0 * jobs[(std::size_t) ((double) (jobs.size() - 1) * 0.99)];
    }
    return s;
}

void print (int percent, const char* what, const Stretch& s, const Stretch* without)
{
    std::printf ("%4d %%  %-16s  process %.3f", percent, what, s.share);
    if (without != nullptr)
        std::printf ("  editor adds %.3f", s.share - without->share);
    std::printf ("  longest job %.2f ms  p99 %.2f ms\n", s.longestMs, s.p99Ms);
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    const auto seconds = argc > 1 ? std::max (1.0, std::atof (argv[1])) : 6.0;
    constexpr double settle = 1.5; // caches made, the scope LIVE or STOPPED

    // Nothing reaches the real update service or the user's folders.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("qln-editor-cost-" + juce::String (juce::Time::currentTimeMillis()));
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("QLN_UPDATE_URL", "http://127.0.0.1:9/latest.json", 1);

    {
        const juce::ScopedJuceInitialiser_GUI gui;
        XSetErrorHandler (ignoreXError);
        auto processor = std::make_unique<qln::QlnProcessor>();
        processor->prepareToPlay (sampleRate, blockSize);
        RealTimeFeed feed (*processor);

        juce::Component host; // the host's plug-in window
        host.setBounds (0, 0, 1160, 960);
        host.addToDesktop (0);
        host.setVisible (true);
        run (settle);

        for (const auto percent : { 100, 200 })
        {
            const auto width = juce::roundToInt (11.6 * percent), height = juce::roundToInt (9.6 * percent);
            host.setSize (width, height);

            feed.playing = true;
            run (settle);
            const auto playingAlone = run (seconds);
            print (percent, "no editor", playingAlone, nullptr);

            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
            static_cast<qln::QlnEditor&> (*editor).applyWindowSize (percent);
            editor->addToDesktop (0, host.getWindowHandle());
            editor->setVisible (true);

            run (settle);
            print (percent, "shown, playing", run (seconds), &playingAlone);

            host.setVisible (false);
            run (settle);
            print (percent, "hidden, playing", run (seconds), &playingAlone);
            host.setVisible (true);
            run (settle);

            feed.playing = false;
            run (settle);
            const auto stoppedShown = run (seconds);
            editor.reset();
            run (settle);
            const auto stoppedAlone = run (seconds);
            print (percent, "after playback", stoppedShown, &stoppedAlone);
            print (percent, "(no editor)", stoppedAlone, nullptr);
        }

        host.removeFromDesktop();
    }

    home.deleteRecursively();
    return 0;
}
