#include "SelfSignedServer.h"
#include "LoopbackSocket.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <csignal>

#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace qln::test
{
namespace
{
constexpr long certificateLifetimeSeconds = 3600;

/** A context whose certificate names 127.0.0.1 and is signed by its own fresh key. */
SSL_CTX* selfSignedContext()
{
    auto* key = EVP_PKEY_Q_keygen (nullptr, nullptr, "EC", "P-256");
    auto* certificate = X509_new();
    X509_set_version (certificate, 2);
    ASN1_INTEGER_set (X509_get_serialNumber (certificate), 1);
    X509_gmtime_adj (X509_getm_notBefore (certificate), 0);
    X509_gmtime_adj (X509_getm_notAfter (certificate), certificateLifetimeSeconds);
    X509_set_pubkey (certificate, key);
    auto* name = X509_get_subject_name (certificate);
    X509_NAME_add_entry_by_txt (
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*> ("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name (certificate, name);
    X509_sign (certificate, key, EVP_sha256());

    auto* context = SSL_CTX_new (TLS_server_method());
    SSL_CTX_use_certificate (context, certificate);
    SSL_CTX_use_PrivateKey (context, key);
    X509_free (certificate);
    EVP_PKEY_free (key);
    return context;
}
} // namespace

SelfSignedServer::SelfSignedServer()
    : context (selfSignedContext())
{
    listeningSocket = loopback::listeningSocket();
    listeningPort = loopback::boundPort (listeningSocket);
    acceptor = std::thread ([this] { acceptLoop(); });
}

SelfSignedServer::~SelfSignedServer()
{
    stopping = true;
    acceptor.join();
    ::close (listeningSocket);
    SSL_CTX_free (static_cast<SSL_CTX*> (context));
}

void SelfSignedServer::acceptLoop()
{
    // The client hangs up in the middle of the handshake, while OpenSSL may still be writing to the
    // socket with plain write(): blocked here, the signal that would end the whole test program stays
    // with this thread and the write fails with EPIPE instead.
    sigset_t brokenPipe;
    sigemptyset (&brokenPipe);
    sigaddset (&brokenPipe, SIGPIPE);
    pthread_sigmask (SIG_BLOCK, &brokenPipe, nullptr);

    loopback::acceptUntil (listeningSocket, stopping,
        [this] (int socket)
        {
            // The client ends the handshake as soon as it has seen the certificate; the bound only keeps a
            // client that never does from holding the server.
            const timeval limit { 2, 0 };
            ::setsockopt (socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof (limit));
            ::setsockopt (socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof (limit));

            auto* connection = SSL_new (static_cast<SSL_CTX*> (context));
            SSL_set_fd (connection, socket);
            SSL_accept (connection);
            SSL_free (connection);
            ::close (socket);
        });
}
} // namespace qln::test
