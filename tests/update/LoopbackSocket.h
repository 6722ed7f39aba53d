#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>

/** The listening side shared by the update tests' servers on 127.0.0.1. */
namespace qln::test::loopback
{
/** Polls for new connections this often, so a server stops soon after it is asked to. */
constexpr int pollStepMs = 20;

inline sockaddr_in address (int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons ((std::uint16_t) port);
    return address;
}

/** The port `socket` is bound to. */
inline int boundPort (int socket)
{
    sockaddr_in address {};
    socklen_t length = sizeof (address);
    ::getsockname (socket, reinterpret_cast<sockaddr*> (&address), &length);
    return ntohs (address.sin_port);
}

/** A socket listening on 127.0.0.1 at a port the system picks (boundPort says which). */
inline int listeningSocket()
{
    const auto socket = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt (socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));
    auto bound = address (0);
    ::bind (socket, reinterpret_cast<sockaddr*> (&bound), sizeof (bound));
    ::listen (socket, 16);
    return socket;
}

/** Hands every connection made to `listening` to `serve` (which owns the socket from then on) until
    `stopping` is set. */
inline void acceptUntil (int listening, const std::atomic<bool>& stopping, const std::function<void (int)>& serve)
{
    while (! stopping)
    {
        pollfd waiting { listening, POLLIN, 0 };

        if (::poll (&waiting, 1, pollStepMs) <= 0)
            continue;

        const auto socket = ::accept4 (listening, nullptr, nullptr, SOCK_CLOEXEC);

        if (socket < 0)
            continue;

        serve (socket);
    }
}
} // namespace qln::test::loopback
