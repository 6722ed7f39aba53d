#include "platform/Elevation.h"

#include <cstdlib>
#include <limits>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace qln
{
namespace
{
constexpr int rootUserId = 0;
constexpr int noUser = -1;
constexpr int maxUserIdDigits = 10; // 2^31 - 1 has ten digits; longer texts would overflow the parse

int parseUserId (const juce::String& text)
{
    if (text.isEmpty() || text.length() > maxUserIdDigits || ! text.containsOnly ("0123456789"))
        return noUser;

    const auto value = text.getLargeIntValue();
    return value <= std::numeric_limits<int>::max() ? (int) value : noUser;
}

constexpr size_t defaultAccountBufferBytes = 16384; // when sysconf gives no figure

/** One field of a user's account entry; empty when there is no such user. */
juce::String accountField (int userId, char* passwd::*field)
{
    if (userId < 0)
        return {};

    const auto suggested = ::sysconf (_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer (suggested > 0 ? (size_t) suggested : defaultAccountBufferBytes);
    passwd entry {};
    passwd* found = nullptr;

    if (::getpwuid_r ((uid_t) userId, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr
        || found->*field == nullptr)
        return {};

    return juce::String::fromUTF8 (found->*field);
}
} // namespace

bool Elevation::isElevated() noexcept { return ::geteuid() == rootUserId; }

int Elevation::invokingUserId() { return invokingUserIdFor ((int) ::geteuid(), processEnvironment); }

int Elevation::invokingUserIdFor (int effectiveUserId, const EnvironmentLookup& environment)
{
    if (effectiveUserId != rootUserId)
        return noUser;

    for (auto* name : { "PKEXEC_UID", "SUDO_UID" })
    {
        const auto userId = parseUserId (environment (name));

        if (userId != noUser)
            return userId;
    }

    return noUser;
}

juce::String Elevation::userNameOf (int userId) { return accountField (userId, &passwd::pw_name); }

juce::String Elevation::homeFolderOf (int userId) { return accountField (userId, &passwd::pw_dir); }

juce::String Elevation::processEnvironment (const char* name)
{
    const auto* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}
} // namespace qln
