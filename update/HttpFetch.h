#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace qln
{
/** The update client's HTTP GET, through libcurl's multi interface on the calling thread (the update pool
    thread).

    Why not the framework's URL streams: their reads wait up to about a second before they look at a
    cancel, and they move the body through small intermediate copies (a tenth of the loopback speed).
    Here the transfer waits in one poll that wakeUp() interrupts, and a cancel ends it at once, whatever
    the server does; the body goes straight from libcurl's 64 KiB receive buffer to the caller.

    Redirects (at most 5) are followed by this class, not by libcurl, so that every hop can be held to
    isValidInstallerAddress, as libcurl resolved it (the address the next request goes to): a hop that breaks the rule
   ends the fetch as if no server had answered (status 0). A transfer slower than 100 bytes/s for as long as the
   connection timeout gives up.

    One fetch at a time per object; wakeUp() from any thread. */
class HttpFetch
{
public:
    /** Gets the body of a 200 answer, piece by piece; returns false to stop the transfer there. */
    using BodySink = std::function<bool (const char* data, std::size_t size)>;

    enum class Outcome
    {
        complete, // the answer arrived whole
        broken,   // no answer, or the transfer broke off (a refused hop, a closed connection, too slow)
        stopped,  // the sink returned false
        cancelled // `cancelRequested` was set
    };

    struct Result
    {
        int status = 0; // HTTP status of the last answer; 0 when none arrived (or a hop was refused)
        Outcome outcome = Outcome::broken;
    };

    /** The fetch watches `cancelRequested`; whoever sets it calls wakeUp() afterwards. */
    explicit HttpFetch (const std::atomic<bool>& cancelRequested);
    ~HttpFetch();

    /** A GET of `url` with `extraHeader` (one "Name: value" line, or empty), waiting at most
        `connectionTimeoutMs` for each connection. The sink sees only the body of a 200 answer. Pool thread. */
    Result get (
        const juce::String& url, const juce::String& extraHeader, int connectionTimeoutMs, const BodySink& sink);

    /** Makes a running get() look at the cancel flag at once. Any thread. */
    void wakeUp();

private:
    Result getOnce (const juce::String& url, const juce::String& extraHeader, int connectionTimeoutMs,
        const BodySink& sink, juce::String& redirect);

    const std::atomic<bool>& cancelFlag;
    void* multi = nullptr; // a CURLM, kept for the manager's life so that wakeUp() always has one

    JUCE_DECLARE_NON_COPYABLE (HttpFetch)
    JUCE_DECLARE_NON_MOVEABLE (HttpFetch)
};
} // namespace qln
