/*
 * Runs a scripted HTTP/1.1 server on loopback: the constructor opens a listening socket and starts
 * an accept thread, and each accepted socket gets its own thread running serveConnection. That
 * thread reads request heads, records them, looks up the scripted Response under the shared mutex
 * and hands it to answer. The mutex guards routes, recorded and connections. Every waiting loop
 * polls stopping, and pause and sendAll give up once it is set, which is how stalled and endless
 * answers end when the destructor runs.
 */
#include "LoopbackServer.h"
#include "LoopbackSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace qln::test
{
namespace
{
using loopback::pollStepMs;
// Caps the buffered head: a head that reaches this size without a blank line is answered as if it
// were complete.
constexpr std::size_t maxRequestBytes = 65536;

const char* reasonOf (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        // Statuses not listed still get a well-formed status line, with this generic phrase.
        default: return "Status";
    }
}
} // namespace

LoopbackServer::LoopbackServer()
{
    listeningSocket = loopback::listeningSocket();
    listeningPort = loopback::boundPort (listeningSocket);
    // Started last, once listeningSocket and listeningPort are set, because acceptLoop uses the
    // socket.
    acceptor = std::thread ([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    stopping = true;
    // The acceptor is joined first so that no connection thread can be added after the swap below.
    acceptor.join();

    std::vector<std::thread> running;
    {
        const std::lock_guard<std::mutex> guard (mutex);
        // The threads are joined outside the lock because each takes the mutex to record its
        // request, so joining while holding it could deadlock.
        running.swap (connections);
    }

    for (auto& connection : running)
        connection.join();

    ::close (listeningSocket);
}

juce::String LoopbackServer::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (listeningPort) + path;
}

void LoopbackServer::serve (const juce::String& path, const Response& response)
{
    const std::lock_guard<std::mutex> guard (mutex);
    routes[path] = response;
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return recorded;
}

int LoopbackServer::requestsFor (const juce::String& path) const
{
    const std::lock_guard<std::mutex> guard (mutex);
    int count = 0;
    for (const auto& request : recorded)
        count += request.path == path ? 1 : 0;
    return count;
}

int LoopbackServer::connectionsAccepted() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    // Counts threads started, which equals accepted connections because the list only shrinks in
    // the destructor.
    return (int) connections.size();
}

int LoopbackServer::closedPort()
{
    // Binding to port 0 makes the system pick a free port, which is read and then released without
    // ever listening.
    const auto probe = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = loopback::address (0);
    ::bind (probe, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    const auto port = loopback::boundPort (probe);
    ::close (probe);
    return port;
}

void LoopbackServer::acceptLoop()
{
    loopback::acceptUntil (listeningSocket, stopping,
        [this] (int socket)
        {
            const std::lock_guard<std::mutex> guard (mutex);
            // Stored under the lock so the destructor can join it; from here serveConnection owns
            // the socket and closes it.
            connections.emplace_back ([this, socket] { serveConnection (socket); });
        });
}

bool LoopbackServer::pause (int milliseconds) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

    // Sleeps in steps of at most 5 ms so stopping is seen quickly; pause(100) takes about twenty
    // steps, and pause(0) returns at once.
    while (! stopping && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (juce::jmin (milliseconds, 5)));

    return ! stopping;
}

bool LoopbackServer::sendAll (int socket, const void* data, std::size_t size)
{
    auto* bytes = static_cast<const char*> (data);

    while (size > 0 && ! stopping)
    {
        pollfd writable { socket, POLLOUT, 0 };

        // A poll timeout only loops back to recheck stopping; MSG_NOSIGNAL below turns a closed
        // peer into an error instead of SIGPIPE.
        if (::poll (&writable, 1, pollStepMs) <= 0)
            continue;

        const auto sent = ::send (socket, bytes, size, MSG_NOSIGNAL);

        if (sent <= 0)
            return false;

        bytes += sent;
        size -= (std::size_t) sent;
    }

    // False when stopping cut a send short.
    return size == 0;
}

void LoopbackServer::serveConnection (int socket)
{
    std::string received;

    while (! stopping)
    {
        // Reads until a blank line ends the head, the cap is hit or stopping is set; bytes past
        // the head stay in received for the next request.
        while (! stopping && received.find ("\r\n\r\n") == std::string::npos && received.size() < maxRequestBytes)
        {
            pollfd readable { socket, POLLIN, 0 };

            if (::poll (&readable, 1, pollStepMs) <= 0)
                continue;

            char buffer[4096];
            const auto got = ::recv (socket, buffer, sizeof (buffer), 0);

            // A client close (0) or an error ends reading, but what arrived is still answered
            // below.
            if (got <= 0)
                break;

            received.append (buffer, (std::size_t) got);
        }

        // A kept-alive connection that the client closed (or left idle until the end) carries no request.
        const auto headEnd = received.find ("\r\n\r\n");

        if (headEnd == std::string::npos && received.empty())
            break;

        const auto request = received.substr (0, headEnd);
        // Drops the head and its four-byte terminator; with no terminator the whole buffer is
        // taken as the head.
        received.erase (0, headEnd == std::string::npos ? received.size() : headEnd + 4);

        const auto lines = juce::StringArray::fromLines (juce::String (request));
        Request recordedRequest;
        recordedRequest.path =
            lines[0].fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);

        // Each line is split at its first colon; a line without one becomes a name with an empty
        // value.
        for (int i = 1; i < lines.size(); ++i)
            recordedRequest.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                lines[i].fromFirstOccurrenceOf (":", false, false).trim());

        Response response;
        response.status = 404;
        {
            const std::lock_guard<std::mutex> guard (mutex);
            // Recorded before answering, so stalled requests are counted too.
            recorded.push_back (recordedRequest);

            if (const auto route = routes.find (recordedRequest.path); route != routes.end())
                response = route->second;
        }

        // Only a kept-alive whole answer returns true, so only then does the loop read another
        // request.
        if (! answer (socket, response))
            break;
    }

    ::shutdown (socket, SHUT_WR);
    ::close (socket);
}

bool LoopbackServer::answer (int socket, const Response& response)
{
    if (response.delivery == Delivery::stall)
    {
        // Holds the connection until destruction without writing anything.
        while (pause (pollStepMs))
        {
        }

        return false;
    }

    if (response.delivery == Delivery::interimOnly)
    {
        // Without a pause between them, many go in one send: the stream reaches the client's limit for
        // answer heads in moments even on a busy machine.
        const std::string one ("HTTP/1.1 100 Continue\r\n\r\n");
        std::string interim;

        // With interval 0 each round sends 1024 answers at once; otherwise one per interval.
        for (int i = 0; i < (response.trickleIntervalMs > 0 ? 1 : 1024); ++i)
            interim += one;

        // Ends only on stopping or a failed send; no final status is ever sent.
        while (pause (response.trickleIntervalMs) && sendAll (socket, interim.data(), interim.size()))
        {
        }

        return false;
    }

    // Other deliveries leave the stream incomplete, so only whole answers may keep the connection.
    const auto keepAlive = keepingAlive && response.delivery == Delivery::whole;
    juce::String head;
    head << "HTTP/1.1 " << response.status << " " << reasonOf (response.status) << "\r\n";

    if (response.delivery == Delivery::slowHead)
    {
        if (! sendAll (socket, head.toRawUTF8(), head.getNumBytesAsUTF8()))
            return false;

        // As with interim answers, many lines go in one send when there is no pause between them.
        juce::String lines;
        for (int i = 0; i < (response.trickleIntervalMs > 0 ? 1 : 1024); ++i)
            lines << "X-Filler: " << i << "\r\n";

        // Each round sends the batch built above, so headLines counts single lines only for a
        // positive interval; with 0 it counts batches of 1024, and headLines 0 repeats until stop
        // or failure.
        for (int sent = 0; response.headLines == 0 || sent < response.headLines; ++sent)
            if (! pause (response.trickleIntervalMs)
                || ! sendAll (socket, lines.toRawUTF8(), lines.getNumBytesAsUTF8()))
                return false;

        // The status line is already out; the rest of the head starts empty.
        head.clear();
    }

    // Without Content-Length the endless body has no declared end.
    if (response.delivery != Delivery::endless)
        head << "Content-Length: " << (juce::int64) response.body.size() << "\r\n";

    head << "Content-Type: application/octet-stream\r\n"
         << "Connection: " << (keepAlive ? "keep-alive" : "close") << "\r\n";

    if (response.location.isNotEmpty())
        head << "Location: " << response.location << "\r\n";

    head << "\r\n";

    if (! sendAll (socket, head.toRawUTF8(), head.getNumBytesAsUTF8()))
        return false;

    const auto* body = response.body.data();
    const auto size = response.body.size();

    switch (response.delivery)
    {
        case Delivery::whole:
        case Delivery::slowHead:
            if (! sendAll (socket, body, size))
                return false;

            // bodyBytesSent counts only bodies handed over completely.
            bytesSent += size;
            return keepAlive;

        case Delivery::closeEarly:
        case Delivery::stallBody:
        {
            // Capped at the body: bytesBeforeClose 10 with a 4-byte body sends 4.
            const auto part = juce::jmin (response.bytesBeforeClose, size);
            if (sendAll (socket, body, part))
                bytesSent += part;

            // stallBody keeps the connection open until stop, whereas closeEarly closes right
            // away.
            if (response.delivery == Delivery::stallBody)
                while (pause (pollStepMs))
                {
                }
            break;
        }

        case Delivery::trickle:
            // The pause comes before each piece, so a 10-byte body with trickleBytes 4 goes out as
            // 4, 4 and 2 bytes, the first after one interval.
            for (std::size_t offset = 0; offset < size && pause (response.trickleIntervalMs);)
            {
                const auto piece = juce::jmin (response.trickleBytes, size - offset);

                if (! sendAll (socket, body + offset, piece))
                    break;

                bytesSent += piece;
                offset += piece;
            }
            break;

        case Delivery::endless:
        {
            const std::string block (65536, 'x');

            // Runs until a send fails, for example when the client closes, or stopping is set.
            while (sendAll (socket, block.data(), block.size()))
                bytesSent += block.size();
            break;
        }

        case Delivery::stall:
        case Delivery::interimOnly: break;
    }

    return false;
}
} // namespace qln::test
