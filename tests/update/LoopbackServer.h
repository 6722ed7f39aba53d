#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qln::test
{
/** A small HTTP/1.1 server on 127.0.0.1 for the update tests: each path answers as scripted, and every
    request is recorded with its headers. One thread accepts; each connection is served on a thread of its
    own; the destructor ends them all (a stalled answer included). Paths that were not scripted answer 404
    with an empty body. A connection closes after its answer unless keepConnectionsAlive was called. */
class LoopbackServer
{
public:
    enum class Delivery
    {
        whole,       // the status line, headers and the whole body
        closeEarly,  // Content-Length promises the whole body; the connection closes after bytesBeforeClose
        trickle,     // the body in pieces of trickleBytes, one every trickleIntervalMs
        stall,       // accepts the request and never answers
        endless,     // no Content-Length, and a body that never ends, sent as fast as the client reads
        stallBody,   // Content-Length promises the whole body; after bytesBeforeClose nothing more comes
        interimOnly, // "100 Continue" answers, one every trickleIntervalMs, and never a final one
        slowHead     // the status line, then header lines one every trickleIntervalMs (many at once
                     // without end when it is 0): headLines of them, then the rest of the answer whole,
                     // or without end when headLines is 0
    };

    struct Response
    {
        int status = 200;
        std::string body;      // bytes, not text
        juce::String location; // sent as "Location" (for a redirect status)
        Delivery delivery = Delivery::whole;
        std::size_t bytesBeforeClose = 0;
        std::size_t trickleBytes = 1;
        int trickleIntervalMs = 100;
        int headLines = 0;
    };

    struct Request
    {
        juce::String path;
        juce::StringPairArray headers;
    };

    LoopbackServer();
    ~LoopbackServer();

    int port() const noexcept { return listeningPort; }

    /** "http://127.0.0.1:<port>" followed by `path`. */
    juce::String url (const juce::String& path) const;

    void serve (const juce::String& path, const Response& response);

    /** From now on a connection whose answer went out whole stays open for the client's next request
        ("Connection: keep-alive"), as a web server keeps it; a client then sends its next request to this
        server on the same connection. */
    void keepConnectionsAlive() { keepingAlive = true; }

    /** Connections accepted so far. */
    int connectionsAccepted() const;

    std::vector<Request> requests() const;
    int requestsFor (const juce::String& path) const;

    /** Bytes of answer bodies sent so far, over all connections. */
    std::size_t bodyBytesSent() const noexcept { return bytesSent; }

    /** A loopback port on which nothing listens (bound once and closed again). */
    static int closedPort();

    LoopbackServer (const LoopbackServer&) = delete;
    LoopbackServer& operator= (const LoopbackServer&) = delete;

private:
    void acceptLoop();
    void serveConnection (int socket);
    /** Sends one answer; true when the connection may carry another request. */
    bool answer (int socket, const Response& response);
    bool sendAll (int socket, const void* data, std::size_t size);
    bool pause (int milliseconds) const;

    int listeningSocket = -1;
    int listeningPort = 0;
    std::atomic<bool> stopping { false };
    std::atomic<bool> keepingAlive { false };
    std::atomic<std::size_t> bytesSent { 0 };

    mutable std::mutex mutex;
    std::map<juce::String, Response> routes;
    std::vector<Request> recorded;
    std::vector<std::thread> connections;
    std::thread acceptor;
};
} // namespace qln::test
