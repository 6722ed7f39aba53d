#pragma once

#include <atomic>
#include <thread>

namespace qln::test
{
/** An https server on 127.0.0.1 whose certificate no client trusts: it is made for the run and signed by
    its own key. It shakes hands with every connection and answers nothing; a client that verifies the
    server gives up during the handshake. */
class SelfSignedServer
{
public:
    SelfSignedServer();
    ~SelfSignedServer();

    int port() const noexcept { return listeningPort; }

    SelfSignedServer (const SelfSignedServer&) = delete;
    SelfSignedServer& operator= (const SelfSignedServer&) = delete;

private:
    void acceptLoop();

    void* context = nullptr; // an SSL_CTX holding the certificate and its key
    int listeningSocket = -1;
    int listeningPort = 0;
    std::atomic<bool> stopping { false };
    std::thread acceptor;
};
} // namespace qln::test
