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
    isValidInstallerAddress, as libcurl resolved it (the address the next request goes to): a hop that
    breaks the rule ends the fetch with refusedHop, and the address it names is never asked.

    Nothing a server sends can hold the fetch longer than its limits: the body of an answer other than 200
    is read only up to maxUnwantedBodyBytes (its status is all that counts, and a redirect's address comes
    from its header); the whole fetch, every hop included, ends at its deadline; and a transfer slower than
    lowSpeedBytesPerSecond for as long as the connection timeout gives up earlier.

    Requests to this machine never go through a proxy: a test server on the loopback address answers them
    itself, and an address of this machine sent to a proxy would name another machine's loopback.

    One fetch at a time per object; wakeUp() from any thread. */
class HttpFetch
{
public:
    /** Gets the body of a 200 answer, piece by piece; returns false to stop the transfer there. */
    using BodySink = std::function<bool (const char* data, std::size_t size)>;

    /** The slowest transfer that goes on: below it for as long as the connection timeout, it gives up. */
    static constexpr juce::int64 lowSpeedBytesPerSecond = 100;

    /** How much of the body of an answer other than 200 (a redirect, a failure) is read before the
        transfer ends with the answer's status. */
    static constexpr std::size_t maxUnwantedBodyBytes = 65536;

    struct Limits
    {
        int connectionTimeoutMs = 8000; // for each connection; also the low-speed window
        juce::int64 deadlineMs = 30000; // the whole fetch, every redirect hop included
    };

    enum class Outcome
    {
        complete,     // the answer arrived whole (or an unwanted body reached its cap)
        noConnection, // no answer: the host could not be reached or the connection could not be made
        refusedHop,   // a redirect named an address that breaks the rule; it was not asked
        certificate,  // the server's certificate could not be verified
        timedOut,     // the deadline passed, or the transfer fell below the low-speed floor (on a new
                      // connection or a kept-alive one)
        cutShort,     // the answer began but broke off (a closed connection, a broken body, nothing after
                      // interim answers such as 100 Continue, a head that never ended)
        stopped,      // the sink returned false
        cancelled     // `cancelRequested` was set
    };

    struct Result
    {
        int status = 0; // HTTP status of the last answer; 0 when none arrived (interim answers such as
                        // 100 Continue are none, and so is a status line whose head never ended), or a
                        // hop was refused
        Outcome outcome = Outcome::noConnection;
        juce::String host; // the host of the last request made: the one the outcome is about
    };

    /** The fetch watches `cancelRequested`; whoever sets it calls wakeUp() afterwards. */
    explicit HttpFetch (const std::atomic<bool>& cancelRequested);
    ~HttpFetch();

    /** A GET of `url` with `extraHeader` (one "Name: value" line, or empty) within `limits`. The sink sees
        only the body of a 200 answer. Pool thread. */
    Result get (const juce::String& url, const juce::String& extraHeader, const Limits& limits, const BodySink& sink);

    /** Makes a running get() look at the cancel flag at once. Any thread. */
    void wakeUp();

    /** True when `url` carries user information (a name or a password before the host). Any thread. */
    static bool hasUserInformation (const juce::String& url);

    /** `url` as libcurl resolves it (the scheme in lower case, the path normalised): the address a request
        goes to. Empty when libcurl cannot read it as an http or https address. Any thread. */
    static juce::String resolved (const juce::String& url);

private:
    Result getOnce (const juce::String& url, const juce::String& extraHeader, const Limits& limits,
        juce::int64 remainingMs, const BodySink& sink, juce::String& redirect);

    const std::atomic<bool>& cancelFlag;
    void* multi = nullptr; // a CURLM, kept for the manager's life so that wakeUp() always has one

    JUCE_DECLARE_NON_COPYABLE (HttpFetch)
    JUCE_DECLARE_NON_MOVEABLE (HttpFetch)
};
} // namespace qln
