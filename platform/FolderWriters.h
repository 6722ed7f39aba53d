#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace qln
{
/** Whether anyone but a user (and root, who can change anything anyway) can write to a folder: what
    decides whether a folder on the way to a private one can be trusted.

    The mode bits tell only part of it. A POSIX access ACL can give write to named users and groups (its
    mask then stands in the mode's group bits and caps every such entry and the owning group's own), and
    a group reaches every account that has it as its primary group (in the account database) as well as
    its listed members. So a folder counts as changeable by others when others may write to it, when a
    named user other than the user or root may, or when a group that may (the owning group or a named
    one) reaches another account: only the user's own private group (named as the user, with no other
    member and no other account's primary group) reaches nobody else.

    Anything that cannot be read or makes no sense (an ACL in an unknown form, an account database that
    fails) gives `unknown`, which callers treat as not trusted. Any thread; blocking reads of the
    account database. */
class FolderWriters
{
public:
    enum class Verdict
    {
        userAlone, // nobody but the user and root can write to it
        others,    // another account can
        unknown    // could not be told: not to be trusted
    };

    /** One entry of an access ACL, as the kernel keeps it (its tag, read/write/execute bits and id). */
    struct AclEntry
    {
        std::uint16_t tag = 0;
        std::uint16_t permissions = 0;
        std::uint32_t id = 0;
    };

    using Acl = std::vector<AclEntry>;

    /** Who can write to the folder open at `descriptor` (an O_PATH descriptor too), which `info` shows:
        its access ACL is read through the descriptor itself, so it is the very folder that was judged.
        A file system without ACLs, or a folder without one, is judged by its mode alone; any other
        failure to read the ACL gives `unknown`. */
    static Verdict of (int descriptor, const struct stat& info, uid_t user);

    /** The access ACL in the form the kernel hands out (system.posix_acl_access); nothing when the bytes
        are no such ACL (another version, a size that is no whole number of entries, an unknown tag). */
    static std::optional<Acl> parseAcl (const void* bytes, std::size_t size);

    /** The rule itself, for `folder` with the access ACL `acl` (empty: none, the mode alone decides):
        `groupReach` tells whether a group reaches an account other than the user. */
    static Verdict judge (
        const struct stat& folder, const Acl& acl, uid_t user, const std::function<Verdict (gid_t)>& groupReach);

    /** Whether the group `group` reaches an account other than `user`: `userAlone` only for the user's own
        private group, named as the user, with no other listed member and no other account whose primary
        group it is. A group the database does not know counts as reaching others. */
    static Verdict groupReach (gid_t group, uid_t user);
};
} // namespace qln
