#include "update/HttpFetch.h"

#include "update/UpdateManifest.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

namespace qln
{
namespace
{
constexpr int maxRedirects = 5; // the framework's default, which the update client always had
constexpr long receiveBufferBytes = 65536;
constexpr int pollLimitMs = 1000; // only a bound; wakeUp() and socket activity end a poll earlier
constexpr long statusOk = 200;

// This machine by name and by address; a user's own list of hosts that bypass the proxy is kept beside it.
constexpr const char* loopbackHosts = "localhost,127.0.0.0/8,::1";

bool isRedirect (long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/** The server's identity could not be verified: its certificate failed, or there is nothing on this
    machine to check it against (no certificate authorities installed). */
bool isCertificateFailure (CURLcode code)
{
    return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_ISSUER_ERROR
           || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH || code == CURLE_SSL_INVALIDCERTSTATUS
           || code == CURLE_SSL_CACERT_BADFILE;
}

/** libcurl's no-proxy list: this machine, then the hosts the user's own no_proxy names (which the option
    replaces, so they are carried over). "*" alone already means every host. */
std::string noProxyList()
{
    const char* own = std::getenv ("no_proxy");

    if (own == nullptr || *own == 0)
        own = std::getenv ("NO_PROXY");

    if (own == nullptr || *own == 0)
        return loopbackHosts;

    if (std::string (own) == "*")
        return own;

    return std::string (loopbackHosts) + "," + own;
}

struct UrlHandleDeleter
{
    void operator() (CURLU* handle) const { curl_url_cleanup (handle); }
};

/** `url` read by libcurl's own parser, as a request would read it; nothing when it cannot be read. */
std::unique_ptr<CURLU, UrlHandleDeleter> parsed (const juce::String& url)
{
    std::unique_ptr<CURLU, UrlHandleDeleter> handle (curl_url());

    if (handle == nullptr || curl_url_set (handle.get(), CURLUPART_URL, url.toRawUTF8(), 0) != CURLUE_OK)
        return nullptr;

    return handle;
}

/** One part of a parsed address; empty when it has none. */
juce::String partOf (CURLU* handle, CURLUPart part)
{
    char* text = nullptr;

    if (handle == nullptr || curl_url_get (handle, part, &text, 0) != CURLUE_OK || text == nullptr)
        return {};

    const auto result = juce::String::fromUTF8 (text);
    curl_free (text);
    return result;
}

/** The host name of `url` as libcurl reads it (an IPv6 address in brackets): the one a result is about;
    empty when it reads none. */
juce::String hostOf (const juce::String& url)
{
    const auto handle = parsed (url);
    return partOf (handle.get(), CURLUPART_HOST);
}

/** The address a redirect names, resolved against the address that was asked as libcurl resolves it;
    empty when there is none. libcurl does this itself only for a transfer that ended normally, not for
    one whose unwanted body was cut off. */
juce::String redirectOf (CURL* easy, const juce::String& asked)
{
    char* resolvedByCurl = nullptr;

    if (curl_easy_getinfo (easy, CURLINFO_REDIRECT_URL, &resolvedByCurl) == CURLE_OK && resolvedByCurl != nullptr)
        return juce::String::fromUTF8 (resolvedByCurl);

    curl_header* location = nullptr;
    auto base = parsed (asked);

    if (base == nullptr || curl_easy_header (easy, "Location", 0, CURLH_HEADER, -1, &location) != CURLHE_OK
        || location == nullptr || curl_url_set (base.get(), CURLUPART_URL, location->value, 0) != CURLUE_OK)
        return {};

    return partOf (base.get(), CURLUPART_URL);
}

/** What libcurl's callbacks share with getOnce. */
struct Transfer
{
    CURL* easy = nullptr;
    const HttpFetch::BodySink* sink = nullptr;
    bool headComplete = false; // the head of a final answer (not an interim one) ended
    bool sinkStopped = false;
    bool unwantedBodyCapped = false;
    std::size_t unwantedBytes = 0;
};

/** Watches for the empty line that ends an answer's head. Until the head of a final answer is complete,
    the server has not answered: a status line followed by headers that never end is no answer. */
std::size_t receiveHeader (char* data, std::size_t, std::size_t size, void* user)
{
    auto& transfer = *static_cast<Transfer*> (user);
    const auto emptyLine = (size == 2 && data[0] == '\r' && data[1] == '\n') || (size == 1 && data[0] == '\n');
    long status = 0;

    if (emptyLine && curl_easy_getinfo (transfer.easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK
        && status >= statusOk)
        transfer.headComplete = true;

    return size;
}

std::size_t receiveBody (char* data, std::size_t, std::size_t size, void* user)
{
    auto& transfer = *static_cast<Transfer*> (user);
    long status = 0;
    curl_easy_getinfo (transfer.easy, CURLINFO_RESPONSE_CODE, &status);

    if (size == 0)
        return size;

    transfer.headComplete = true; // a body follows only a whole head

    // The bodies of redirects and failures are not wanted: a little is read and dropped, then the
    // transfer ends; the status (and a redirect's address, from its header) is already in.
    if (status != statusOk)
    {
        transfer.unwantedBytes += size;

        if (transfer.unwantedBytes <= HttpFetch::maxUnwantedBodyBytes)
            return size;

        transfer.unwantedBodyCapped = true;
        return 0; // a short count makes libcurl end the transfer
    }

    if (! (*transfer.sink) (data, size))
    {
        transfer.sinkStopped = true;
        return 0;
    }

    return size;
}
} // namespace

HttpFetch::HttpFetch (const std::atomic<bool>& cancelRequested)
    : cancelFlag (cancelRequested)
{
    curl_global_init (CURL_GLOBAL_DEFAULT); // counted by libcurl; thread-safe in the version we build with
    multi = curl_multi_init();
}

HttpFetch::~HttpFetch()
{
    if (multi != nullptr)
        curl_multi_cleanup (static_cast<CURLM*> (multi));

    curl_global_cleanup();
}

void HttpFetch::wakeUp()
{
    if (multi != nullptr)
        curl_multi_wakeup (static_cast<CURLM*> (multi));
}

bool HttpFetch::hasUserInformation (const juce::String& url)
{
    // Also an empty name ("http://@host/"), which libcurl's parser reports as none but still sends.
    const auto afterScheme = url.fromFirstOccurrenceOf ("://", false, false);
    const auto authorityEnd = afterScheme.indexOfAnyOf ("/?#");
    const auto authority = authorityEnd < 0 ? afterScheme : afterScheme.substring (0, authorityEnd);

    const auto handle = parsed (url);
    return authority.containsChar ('@') || partOf (handle.get(), CURLUPART_USER).isNotEmpty()
           || partOf (handle.get(), CURLUPART_PASSWORD).isNotEmpty();
}

juce::String HttpFetch::resolved (const juce::String& url)
{
    const auto handle = parsed (url);
    const auto scheme = partOf (handle.get(), CURLUPART_SCHEME);

    if (scheme != "http" && scheme != "https")
        return {};

    return partOf (handle.get(), CURLUPART_URL);
}

HttpFetch::Result HttpFetch::get (
    const juce::String& url, const juce::String& extraHeader, const Limits& limits, const BodySink& sink)
{
    const auto end = juce::Time::currentTimeMillis() + limits.deadlineMs;
    auto address = url;

    for (int hop = 0;; ++hop)
    {
        const auto remainingMs = end - juce::Time::currentTimeMillis();

        if (remainingMs <= 0)
            return { 0, cancelFlag ? Outcome::cancelled : Outcome::timedOut, hostOf (address) };

        juce::String redirect;
        const auto result = getOnce (address, extraHeader, limits, remainingMs, sink, redirect);

        if (redirect.isEmpty() || hop == maxRedirects)
            return result;

        // The first address passed its own check where it came from (the manifest, or the configured
        // manifest address); every further hop is held to the installer's rule.
        if (! isValidInstallerAddress (redirect))
            return { 0, Outcome::refusedHop, result.host };

        address = redirect;
    }
}

HttpFetch::Result HttpFetch::getOnce (const juce::String& url, const juce::String& extraHeader, const Limits& limits,
    juce::int64 remainingMs, const BodySink& sink, juce::String& redirect)
{
    Result result { 0, Outcome::noConnection, hostOf (url) };

    if (cancelFlag)
    {
        result.outcome = Outcome::cancelled;
        return result;
    }

    auto* easy = multi != nullptr ? curl_easy_init() : nullptr;

    if (easy == nullptr)
        return result;

    Transfer transfer { easy, &sink };
    curl_slist* headers = nullptr;

    if (extraHeader.isNotEmpty())
        headers = curl_slist_append (headers, extraHeader.toRawUTF8());

    const auto noProxy = noProxyList();

    curl_easy_setopt (easy, CURLOPT_URL, url.toRawUTF8());
    curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (easy, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) limits.connectionTimeoutMs);
    curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, (long) remainingMs);
    curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, (long) lowSpeedBytesPerSecond);
    curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, juce::jmax (1L, (long) limits.connectionTimeoutMs / 1000));
    curl_easy_setopt (easy, CURLOPT_BUFFERSIZE, receiveBufferBytes);
    curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt (easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt (easy, CURLOPT_HEADERDATA, &transfer);

    auto* m = static_cast<CURLM*> (multi);
    curl_multi_add_handle (m, easy);

    CURLcode code = CURLE_OK;
    bool done = false, cancelled = false;

    while (! done)
    {
        if (cancelFlag)
        {
            cancelled = true;
            break;
        }

        int running = 0;

        if (curl_multi_perform (m, &running) != CURLM_OK)
            break;

        int queued = 0;

        while (auto* message = curl_multi_info_read (m, &queued))
        {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            {
                code = message->data.result;
                done = true;
            }
        }

        if (! done && running == 0)
            break;

        if (! done)
            curl_multi_poll (m, nullptr, 0, pollLimitMs, nullptr);
    }

    long status = 0;
    curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);

    // A status counts only with the whole head of a final answer. Interim answers (100 Continue and the
    // like) only say that the real one is to follow, and a status line whose headers never end begins an
    // answer that never came: in both cases the server never answered, whatever it sent meanwhile.
    const auto answered = status >= statusOk && (transfer.headComplete || (done && code == CURLE_OK));

    if (cancelled)
    {
        result.outcome = Outcome::cancelled;
    }
    else
    {
        result.status = answered ? (int) status : 0;

        // A timeout says so whether the connection was new or a kept-alive one, whose connect time is 0.
        if (transfer.sinkStopped)
            result.outcome = Outcome::stopped;
        else if (done && code == CURLE_OPERATION_TIMEDOUT)
            result.outcome = Outcome::timedOut;
        else if (status > 0 && ! answered)
            result.outcome = Outcome::cutShort;
        else if (done && (code == CURLE_OK || transfer.unwantedBodyCapped))
            result.outcome = Outcome::complete;
        else if (done && isCertificateFailure (code))
            result.outcome = Outcome::certificate;
        else if (status > 0)
            result.outcome = Outcome::cutShort;
        else
            result.outcome = Outcome::noConnection;

        if (result.outcome == Outcome::complete && isRedirect (status))
            redirect = redirectOf (easy, url);
    }

    curl_multi_remove_handle (m, easy);
    curl_easy_cleanup (easy);
    curl_slist_free_all (headers);
    return result;
}
} // namespace qln
