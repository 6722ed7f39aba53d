#include "update/HttpFetch.h"

#include "update/UpdateManifest.h"

#include <curl/curl.h>

namespace qln
{
namespace
{
constexpr int maxRedirects = 5; // the framework's default, which the update client always had
constexpr long receiveBufferBytes = 65536;
constexpr long lowSpeedBytesPerSecond = 100; // with the connection timeout as its time, as before
constexpr int pollLimitMs = 1000;            // only a bound; wakeUp() and socket activity end a poll earlier
constexpr long statusOk = 200;

bool isRedirect (long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/** What libcurl's callbacks share with getOnce. */
struct Transfer
{
    CURL* easy = nullptr;
    const HttpFetch::BodySink* sink = nullptr;
    bool sinkStopped = false;
};

std::size_t receiveBody (char* data, std::size_t, std::size_t size, void* user)
{
    auto& transfer = *static_cast<Transfer*> (user);
    long status = 0;
    curl_easy_getinfo (transfer.easy, CURLINFO_RESPONSE_CODE, &status);

    // The bodies of redirects and failures are not wanted; they are read and dropped.
    if (status != statusOk || size == 0)
        return size;

    if (! (*transfer.sink) (data, size))
    {
        transfer.sinkStopped = true;
        return 0; // a short count makes libcurl end the transfer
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

HttpFetch::Result HttpFetch::get (
    const juce::String& url, const juce::String& extraHeader, int connectionTimeoutMs, const BodySink& sink)
{
    auto address = url;

    for (int hop = 0;; ++hop)
    {
        juce::String redirect;
        const auto result = getOnce (address, extraHeader, connectionTimeoutMs, sink, redirect);

        if (redirect.isEmpty() || hop == maxRedirects)
            return result;

        // The first address passed its own check where it came from (the manifest, or the configured
        // manifest address); every further hop is held to the installer's rule.
        if (! isValidInstallerAddress (redirect))
            return {};

        address = redirect;
    }
}

HttpFetch::Result HttpFetch::getOnce (const juce::String& url, const juce::String& extraHeader, int connectionTimeoutMs,
    const BodySink& sink, juce::String& redirect)
{
    if (multi == nullptr)
        return {};

    if (cancelFlag)
        return { 0, Outcome::cancelled };

    auto* easy = curl_easy_init();

    if (easy == nullptr)
        return {};

    Transfer transfer { easy, &sink, false };
    curl_slist* headers = nullptr;

    if (extraHeader.isNotEmpty())
        headers = curl_slist_append (headers, extraHeader.toRawUTF8());

    curl_easy_setopt (easy, CURLOPT_URL, url.toRawUTF8());
    curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) connectionTimeoutMs);
    curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, lowSpeedBytesPerSecond);
    curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, juce::jmax (1L, (long) connectionTimeoutMs / 1000));
    curl_easy_setopt (easy, CURLOPT_BUFFERSIZE, receiveBufferBytes);
    curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt (easy, CURLOPT_WRITEDATA, &transfer);

    auto* m = static_cast<CURLM*> (multi);
    curl_multi_add_handle (m, easy);

    Result result;
    CURLcode code = CURLE_OK;
    bool done = false;

    while (! done)
    {
        if (cancelFlag)
        {
            result.outcome = Outcome::cancelled;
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

    if (result.outcome != Outcome::cancelled)
    {
        result.status = (int) status;

        if (transfer.sinkStopped)
            result.outcome = Outcome::stopped;
        else if (done && code == CURLE_OK)
            result.outcome = Outcome::complete;
        else
            result.outcome = Outcome::broken;

        char* location = nullptr;

        if (result.outcome == Outcome::complete && isRedirect (status)
            && curl_easy_getinfo (easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
            redirect = juce::String::fromUTF8 (location);
    }

    curl_multi_remove_handle (m, easy);
    curl_easy_cleanup (easy);
    curl_slist_free_all (headers);
    return result;
}
} // namespace qln
