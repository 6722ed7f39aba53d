#include "platform/FolderWriters.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include <endian.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/limits.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qln
{
namespace
{
constexpr uid_t rootUserId = 0;
constexpr std::size_t firstAccountBufferBytes = 16384;
constexpr std::size_t largestAccountBufferBytes = 1 << 20; // a group of some ten thousand members
constexpr const char* accessAclName = "system.posix_acl_access";

using Verdict = FolderWriters::Verdict;

/** Calls `lookUp` with a buffer that grows while the database says it is too small; its answer, or
    ERANGE when even the largest buffer is too small. */
template <typename LookUp>
int withAccountBuffer (LookUp&& lookUp)
{
    std::vector<char> buffer (firstAccountBufferBytes);

    for (;;)
    {
        const auto error = lookUp (buffer);

        if (error != ERANGE || buffer.size() >= largestAccountBufferBytes)
            return error;

        buffer.resize (buffer.size() * 2);
    }
}

/** Whether an account other than `user` has `group` as its primary group. The account database is walked
    whole; the walk's position is shared by the process, so walks of this code take turns (another part of
    the process that walks it at the same moment could still make this one skip entries). */
Verdict primaryGroupOfAnother (gid_t group, uid_t user)
{
    static std::mutex walking;
    const std::lock_guard<std::mutex> turn (walking);

    ::setpwent();
    auto verdict = Verdict::userAlone;

    for (;;)
    {
        passwd entry {};
        passwd* found = nullptr;
        auto another = false;

        const auto error = withAccountBuffer (
            [&] (std::vector<char>& buffer)
            {
                const auto result = ::getpwent_r (&entry, buffer.data(), buffer.size(), &found);

                if (result == 0 && found != nullptr)
                    another = found->pw_gid == group && found->pw_uid != user;

                return result;
            });

        if (error == ENOENT || (error == 0 && found == nullptr))
            break;

        if (error != 0)
        {
            verdict = Verdict::unknown;
            break;
        }

        if (another)
        {
            verdict = Verdict::others;
            break;
        }
    }

    ::endpwent();
    return verdict;
}

bool grantsWrite (std::uint16_t permissions) { return (permissions & ACL_WRITE) != 0; }

/** The worse of two verdicts: unknown before others before userAlone. */
Verdict worse (Verdict a, Verdict b)
{
    if (a == Verdict::unknown || b == Verdict::unknown)
        return Verdict::unknown;

    return a == Verdict::others || b == Verdict::others ? Verdict::others : Verdict::userAlone;
}

/** The access ACL of the open `descriptor`: nothing and `readable` true when it has none or its file
    system keeps none; `readable` false when it could not be read. */
std::optional<FolderWriters::Acl> readAcl (int descriptor, bool& readable)
{
    std::vector<char> bytes (XATTR_SIZE_MAX);
    auto size = ::fgetxattr (descriptor, accessAclName, bytes.data(), bytes.size());

    // A descriptor opened only to pass through a folder (O_PATH) reads no attributes itself. The folder's
    // "." (which nothing can swap) is opened for reading where the user may read it; where the user may
    // only search it, the descriptor's entry in /proc leads to the very folder it holds.
    if (size < 0 && errno == EBADF)
    {
        const auto forReading = ::openat (descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (forReading >= 0)
        {
            size = ::fgetxattr (forReading, accessAclName, bytes.data(), bytes.size());
            const auto error = errno;
            ::close (forReading);
            errno = error;
        }
        else
        {
            const auto ownEntry = "/proc/self/fd/" + std::to_string (descriptor);
            size = ::getxattr (ownEntry.c_str(), accessAclName, bytes.data(), bytes.size());
        }
    }

    if (size < 0)
    {
        readable = errno == ENODATA || errno == ENOTSUP;
        return std::nullopt;
    }

    auto acl = FolderWriters::parseAcl (bytes.data(), (std::size_t) size);
    readable = acl.has_value();
    return acl;
}
} // namespace

std::optional<FolderWriters::Acl> FolderWriters::parseAcl (const void* bytes, std::size_t size)
{
    constexpr auto headerBytes = sizeof (posix_acl_xattr_header);
    constexpr auto entryBytes = sizeof (posix_acl_xattr_entry);

    if (size < headerBytes || (size - headerBytes) % entryBytes != 0)
        return std::nullopt;

    const auto* data = static_cast<const char*> (bytes);
    posix_acl_xattr_header header {};
    std::memcpy (&header, data, headerBytes);

    if (le32toh (header.a_version) != POSIX_ACL_XATTR_VERSION)
        return std::nullopt;

    Acl acl;

    for (auto at = headerBytes; at < size; at += entryBytes)
    {
        posix_acl_xattr_entry raw {};
        std::memcpy (&raw, data + at, entryBytes);
        const AclEntry entry { le16toh (raw.e_tag), le16toh (raw.e_perm), le32toh (raw.e_id) };

        switch (entry.tag)
        {
            case ACL_USER_OBJ:
            case ACL_USER:
            case ACL_GROUP_OBJ:
            case ACL_GROUP:
            case ACL_MASK:
            case ACL_OTHER: acl.push_back (entry); break;
            default: return std::nullopt;
        }
    }

    return acl;
}

FolderWriters::Verdict FolderWriters::judge (
    const struct stat& folder, const Acl& acl, uid_t user, const std::function<Verdict (gid_t)>& groupReach)
{
    if ((folder.st_mode & S_IWOTH) != 0)
        return Verdict::others;

    if (acl.empty())
        return (folder.st_mode & S_IWGRP) != 0 ? groupReach (folder.st_gid) : Verdict::userAlone;

    // With a mask, every entry of the group class (named users, the owning group, named groups) gives no
    // more than the mask allows; without one the ACL is the mode's three classes.
    auto mask = (std::uint16_t) (ACL_READ | ACL_WRITE | ACL_EXECUTE);

    for (const auto& entry : acl)
        if (entry.tag == ACL_MASK)
            mask = entry.permissions;

    auto verdict = Verdict::userAlone;

    for (const auto& entry : acl)
    {
        const auto writes = grantsWrite (entry.tag == ACL_OTHER ? entry.permissions : entry.permissions & mask);

        if (! writes)
            continue;

        switch (entry.tag)
        {
            case ACL_USER:
                if ((uid_t) entry.id != user && (uid_t) entry.id != rootUserId)
                    return Verdict::others;
                break;
            case ACL_GROUP_OBJ: verdict = worse (verdict, groupReach (folder.st_gid)); break;
            case ACL_GROUP: verdict = worse (verdict, groupReach ((gid_t) entry.id)); break;
            case ACL_OTHER: return Verdict::others;
            default: break; // the owner, judged by the caller; the mask grants nothing by itself
        }
    }

    return verdict;
}

FolderWriters::Verdict FolderWriters::groupReach (gid_t group, uid_t user)
{
    std::string userName;
    const auto userError = withAccountBuffer (
        [&] (std::vector<char>& buffer)
        {
            passwd entry {};
            passwd* found = nullptr;
            const auto error = ::getpwuid_r (user, &entry, buffer.data(), buffer.size(), &found);

            if (error == 0 && found != nullptr && found->pw_name != nullptr)
                userName = found->pw_name;

            return error;
        });

    if (userError != 0 || userName.empty())
        return Verdict::unknown;

    auto known = false, alone = true;
    const auto groupError = withAccountBuffer (
        [&] (std::vector<char>& buffer)
        {
            struct group entry
            {
            };
            struct group* found = nullptr;
            const auto error = ::getgrgid_r (group, &entry, buffer.data(), buffer.size(), &found);
            known = error == 0 && found != nullptr;

            if (known)
            {
                alone = found->gr_name != nullptr && userName == found->gr_name;

                for (auto** member = found->gr_mem; alone && member != nullptr && *member != nullptr; ++member)
                    alone = userName == *member;
            }

            return error;
        });

    if (groupError != 0)
        return Verdict::unknown;

    if (! known || ! alone)
        return Verdict::others;

    return primaryGroupOfAnother (group, user);
}

FolderWriters::Verdict FolderWriters::of (int descriptor, const struct stat& info, uid_t user)
{
    auto readable = false;
    const auto acl = readAcl (descriptor, readable);

    if (! readable)
        return Verdict::unknown;

    return judge (info, acl.value_or (Acl {}), user, [user] (gid_t group) { return groupReach (group, user); });
}
} // namespace qln
