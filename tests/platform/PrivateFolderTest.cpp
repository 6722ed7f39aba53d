/*
 * Tests PrivateFolder::open, which walks to a folder, makes any missing steps for the user alone
 * (mode 0700) and narrows an existing folder in place. Open removes a link or a file found at the
 * folder's own name, and it refuses the whole way when someone else can change a step on it,
 * naming that step in `changeable` and making nothing below it. FolderWriters holds the rule for
 * who can write to a folder, using its mode, owner, group and access ACL, which it reads from the
 * kernel's extended-attribute bytes. PrivateFolder::recreate empties a folder through a handle to
 * its parent, and KnownFolders picks the per-user cache and config folders from the environment or
 * from the account database. The cases that give folders to another user or make accounts run only
 * as root and skip otherwise.
 */
#include "platform/PrivateFolder.h"
#include "platform/FolderWriters.h"
#include "platform/KnownFolders.h"
#include "platform/UserProcess.h"
#include "support/FileModes.h"
#include "support/ScopedAccount.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qln
{
namespace
{
using test::modeOf;

// The id the root-only cases give folders and links to as "another user".
constexpr uid_t nobody = 65534;
constexpr gid_t nobodysGroup = 65534; // "nogroup", shared by every account without a group of its own
constexpr gid_t rootsGroup = 0;       // "root", root's own group, with no other member

// Each test gets a fresh temporary root that TearDown deletes, so what one test changes never
// reaches the next.
class PrivateFolderTest : public ::testing::Test
{
protected:
    // createTempFile only picks a unique name; SetUp makes the folder itself.
    void SetUp() override { ASSERT_TRUE (root.createDirectory()); }
    void TearDown() override { root.deleteRecursively(); }

    // lchown gives away a link itself rather than what it leads to, and a group of -1 leaves the
    // group as it was.
    static void setOwnerAndMode (const juce::File& file, uid_t owner, mode_t mode)
    {
        ASSERT_EQ (::lchown (file.getFullPathName().toRawUTF8(), owner, (gid_t) -1), 0);
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);
    }

    const juce::File root = juce::File::createTempFile ("private-folder");
    // The folder lies two levels below root, so open must also make "cache" on the way.
    const juce::File folder = root.getChildFile ("cache").getChildFile ("downloads");
};
} // namespace

TEST_F (PrivateFolderTest, OpenMakesWhatIsMissingAndNarrowsTheUsersOwnFolderInPlace)
{
    // open gives both a handle and `changeable`, which stays empty when the way was judged fine.
    auto opened = PrivateFolder::open (folder);
    ASSERT_TRUE (opened.folder.isOpen());
    EXPECT_EQ (opened.changeable, juce::File());
    // `& 0777` drops the file-type and special bits, leaving only the permissions.
    EXPECT_EQ (modeOf (folder) & 0777, 0700);
    EXPECT_EQ (modeOf (folder.getParentDirectory()) & 0777, 0700) << "made on the way, for the user alone";

    ASSERT_TRUE (folder.getChildFile ("kept").replaceWithText ("another process's file"));
    // Widening the folder to 0777 shows that a second open narrows the existing folder instead of
    // making a new one.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);
    ASSERT_TRUE (PrivateFolder::open (folder).folder.isOpen());
    EXPECT_EQ (modeOf (folder) & 0777, 0700);
    EXPECT_TRUE (folder.getChildFile ("kept").existsAsFile()) << "narrowed, never made again";

    // A link on the way, in a folder no one else can change, is followed; its target is judged the same.
    const auto real = root.getChildFile ("real cache");
    ASSERT_TRUE (real.createDirectory());
    // The link sits in root, which only this user can change, so open follows it and judges "real
    // cache" in its place.
    ASSERT_TRUE (real.createSymbolicLink (root.getChildFile ("linked cache"), false));
    ASSERT_TRUE (PrivateFolder::open (root.getChildFile ("linked cache").getChildFile ("downloads")).folder.isOpen());
    EXPECT_EQ (modeOf (real.getChildFile ("downloads")) & 0777, 0700);

    // An empty File gives no open folder.
    EXPECT_FALSE (PrivateFolder::open (juce::File()).folder.isOpen());
}

TEST_F (PrivateFolderTest, ALinkOrAFileAtTheFoldersNameIsRemovedNotFollowed)
{
    const auto elsewhere = root.getChildFile ("elsewhere");
    test::TestRoot::makeFile (elsewhere.getChildFile ("keep.txt"));
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    // A link sitting at the folder's own name leads to a folder that holds a file which must
    // survive.
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder, false));

    ASSERT_TRUE (PrivateFolder::open (folder).folder.isOpen());
    EXPECT_FALSE (folder.isSymbolicLink());
    // The link's target keeps its mode, so open did not follow the link to narrow it.
    EXPECT_EQ (modeOf (elsewhere) & 0777, 0755) << "the link's target is untouched";
    EXPECT_TRUE (elsewhere.getChildFile ("keep.txt").existsAsFile());

    // A plain file at the name is replaced by a folder, just as the link was.
    ASSERT_TRUE (folder.deleteRecursively() && folder.replaceWithText ("a file"));
    ASSERT_TRUE (PrivateFolder::open (folder).folder.isOpen());
    EXPECT_TRUE (folder.isDirectory());
}

// Another user who can change a folder on the way can swap anything below it, however carefully the
// folder itself is handled: such a way is refused, naming the folder, and nothing is made below it.
TEST_F (PrivateFolderTest, AWayThatAnotherUserCanChangeIsRefused)
{
    // chown to another user and making root sticky both need root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give folders to another user";

    // The way is root/shared/norvo/downloads; each case makes a different step of it changeable by
    // someone else.
    const auto shared = root.getChildFile ("shared");
    const auto maker = shared.getChildFile ("norvo");
    const auto downloads = maker.getChildFile ("downloads");

    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        // Each case's `arrange` sets up one shape of the way, and `changeable` is the step that
        // open must name.
        juce::File changeable; // empty: allowed
    };

    // The three group cases differ only in the group: nobody's group is shared by other accounts
    // and is refused, while root's own group, with root as its only member, counts as the user's
    // own, because the test runs as root.
    const Case cases[] = {
        { "a parent anyone can write to", [&] { setOwnerAndMode (shared, 0, 0777); }, shared },
        { "a parent that members of a shared group can write to",
            [&]
            {
                setOwnerAndMode (shared, 0, 0775);
                ASSERT_EQ (::chown (shared.getFullPathName().toRawUTF8(), (uid_t) -1, nobodysGroup), 0);
            },
            shared },
        { "a parent that only the user's own group can write to",
            [&]
            {
                setOwnerAndMode (shared, 0, 0775);
                ASSERT_EQ (::chown (shared.getFullPathName().toRawUTF8(), (uid_t) -1, rootsGroup), 0);
            },
            {} },
        { "a parent of another user", [&] { setOwnerAndMode (shared, nobody, 0755); }, shared },
        { "a sticky parent holding another user's folder",
            [&]
            {
                // In a sticky parent, only the owner of an entry can rename or delete it, so the
                // parent passes, but maker is owned by nobody and open to all, and is named.
                setOwnerAndMode (shared, 0, 01777);
                ASSERT_TRUE (maker.createDirectory());
                setOwnerAndMode (maker, nobody, 0777);
            },
            maker },
        { "a sticky parent holding the user's own folder",
            [&]
            {
                setOwnerAndMode (shared, 0, 01777);
                ASSERT_TRUE (maker.createDirectory());
            },
            {} },
        { "the folder itself another user's",
            [&]
            {
                ASSERT_TRUE (downloads.createDirectory());
                setOwnerAndMode (downloads, nobody, 0700);
            },
            downloads },
        { "another user's link on the way, in a sticky folder",
            [&]
            {
                // Here "shared" becomes a link owned by nobody inside root, and root is made
                // sticky; the link's owner could swap it for another, so the link itself is named.
                const auto real = root.getChildFile ("real");
                ASSERT_TRUE (shared.deleteRecursively() && real.getChildFile ("norvo").createDirectory());
                ASSERT_TRUE (real.createSymbolicLink (shared, false));
                setOwnerAndMode (root, 0, 01777);
                ASSERT_EQ (::lchown (shared.getFullPathName().toRawUTF8(), nobody, (gid_t) -1), 0);
            },
            shared },
    };

    for (const auto& c : cases)
    {
        // The previous case may have left root sticky and open to all, so its mode is reset before
        // the tree is rebuilt from scratch.
        ASSERT_EQ (::chmod (root.getFullPathName().toRawUTF8(), 0700), 0);
        ASSERT_TRUE (root.deleteRecursively() && shared.createDirectory());
        c.arrange();
        // Some cases make downloads in advance, so "nothing made" is checked against this rather
        // than against absence.
        const auto existedBefore = downloads.exists();

        auto opened = PrivateFolder::open (downloads);

        // An open handle and an empty `changeable` go together: a refused way gives no handle.
        EXPECT_EQ (opened.folder.isOpen(), c.changeable == juce::File()) << c.what;
        EXPECT_EQ (opened.changeable, c.changeable) << c.what;

        if (c.changeable != juce::File())
        {
            // On a refused way, open makes nothing below the named step.
            EXPECT_EQ (downloads.exists(), existedBefore) << c.what << ": nothing made";
        }
    }

    // Leaves root closed, because the last case made it sticky and open to all before TearDown
    // deletes it.
    ASSERT_EQ (::chmod (root.getFullPathName().toRawUTF8(), 0700), 0);
}

// The rule alone, on made-up folders: who besides the user (1000) and root can write, through the mode,
// the ACL's entries under its mask, and the groups they name (1000: the user's private group; 2000: a
// group another account has; 3000: one the account database could not tell about).
TEST (FolderWriters, AnyoneButTheUserWhoCanWriteCountsWhateverGrantsIt)
{
    using Verdict = FolderWriters::Verdict;
    // The user and the private group share the id 1000; `other` is a second user who must never be
    // able to write.
    constexpr uid_t user = 1000, other = 1001;
    constexpr gid_t own = 1000, shared = 2000, untold = 3000;
    constexpr std::uint16_t rwx = ACL_READ | ACL_WRITE | ACL_EXECUTE, rx = ACL_READ | ACL_EXECUTE;

    // Gives the verdict for each group as the account database would: the user's private group is
    // the user's alone, the shared group reaches others and any other group is unknown.
    const auto reach = [] (gid_t group) {
        return group == own ? Verdict::userAlone : group == shared ? Verdict::others : Verdict::unknown;
    };

    // A full ACL: the owner and others as the mode says, the group class from `entries` and `mask`.
    const auto acl = [] (std::initializer_list<FolderWriters::AclEntry> entries, std::uint16_t mask)
    {
        // Owner, owning group and others come first, then the named entries, with the mask added
        // last to cap them.
        FolderWriters::Acl all { { ACL_USER_OBJ, rwx, 0 }, { ACL_GROUP_OBJ, rx, 0 }, { ACL_OTHER, rx, 0 } };
        all.insert (all.end(), entries);
        all.push_back ({ ACL_MASK, mask, 0 });
        return all;
    };

    struct Case
    {
        const char* what;
        mode_t mode;
        gid_t group;
        FolderWriters::Acl acl;
        Verdict expected;
    };

    // Worked cases: 0755 with a shared group gives the group only r-x, so the verdict is
    // userAlone. A named user with rwx under a mask of rx loses write, and entries naming the user
    // or root never count as others. With a full ACL, the group class bits of the mode act as the
    // mask, so 0755 stops the owning group's rwx entry.
    const Case cases[] = {
        { "closed", 0755, shared, {}, Verdict::userAlone },
        { "others may write", 0757, own, {}, Verdict::others },
        { "the user's private group may write", 0775, own, {}, Verdict::userAlone },
        { "a shared group may write", 0775, shared, {}, Verdict::others },
        { "a group the database cannot tell about may write", 0775, untold, {}, Verdict::unknown },
        { "a shared group may only read", 0755, shared, {}, Verdict::userAlone },
        { "a named user may write", 0775, own, acl ({ { ACL_USER, rwx, other } }, rwx), Verdict::others },
        { "a named user's write is masked", 0755, own, acl ({ { ACL_USER, rwx, other } }, rx), Verdict::userAlone },
        { "the user named", 0775, own, acl ({ { ACL_USER, rwx, user } }, rwx), Verdict::userAlone },
        { "root named", 0775, own, acl ({ { ACL_USER, rwx, 0 } }, rwx), Verdict::userAlone },
        { "a named shared group may write", 0775, own, acl ({ { ACL_GROUP, rwx, shared } }, rwx), Verdict::others },
        { "the named private group may write", 0775, shared, acl ({ { ACL_GROUP, rwx, own } }, rwx),
            Verdict::userAlone },
        { "an untold named group may write", 0775, own, acl ({ { ACL_GROUP, rwx, untold } }, rwx), Verdict::unknown },
        { "the owning shared group may write under the mask", 0775, shared,
            FolderWriters::Acl { { ACL_USER_OBJ, rwx, 0 }, { ACL_GROUP_OBJ, rwx, 0 }, { ACL_OTHER, rx, 0 },
                { ACL_USER, rx, other }, { ACL_MASK, rwx, 0 } },
            Verdict::others },
        { "the owning shared group's write is masked", 0755, shared,
            FolderWriters::Acl { { ACL_USER_OBJ, rwx, 0 }, { ACL_GROUP_OBJ, rwx, 0 }, { ACL_OTHER, rx, 0 },
                { ACL_USER, rx, other }, { ACL_MASK, rx, 0 } },
            Verdict::userAlone },
    };

    for (const auto& c : cases)
    {
        struct stat folder
        {
        };
        // Only the type, mode, owner and group of the stat are set, and the owner is always
        // `user`.
        folder.st_mode = S_IFDIR | c.mode;
        folder.st_uid = user;
        folder.st_gid = c.group;

        // judge combines the mode, the ACL and the group verdicts from `reach` into one verdict
        // for `user`.
        EXPECT_EQ (FolderWriters::judge (folder, c.acl, user, reach), c.expected) << c.what;
    }
}

// The kernel's form of an access ACL, and what is no such ACL.
TEST (FolderWriters, AnAclIsReadInTheKernelsFormAndNothingElseIs)
{
    // Builds the little-endian xattr bytes: a version header followed by one fixed-size record per
    // entry.
    const auto encode = [] (std::uint32_t version, std::initializer_list<FolderWriters::AclEntry> entries)
    {
        std::string bytes (sizeof (posix_acl_xattr_header), '\0');
        const posix_acl_xattr_header header { htole32 (version) };
        std::memcpy (bytes.data(), &header, sizeof (header));

        for (const auto& e : entries)
        {
            const posix_acl_xattr_entry raw { htole16 (e.tag), htole16 (e.permissions), htole32 (e.id) };
            bytes.append (reinterpret_cast<const char*> (&raw), sizeof (raw));
        }

        return bytes;
    };

    const auto valid =
        encode (POSIX_ACL_XATTR_VERSION, { { ACL_USER_OBJ, 7, 0 }, { ACL_USER, 6, 1234 }, { ACL_MASK, 6, 0 } });
    // A well-formed ACL is read back entry by entry, with tag, permissions and id as they were
    // encoded.
    const auto read = FolderWriters::parseAcl (valid.data(), valid.size());
    ASSERT_TRUE (read.has_value());
    ASSERT_EQ (read->size(), 3u);
    EXPECT_EQ ((*read)[1].tag, ACL_USER);
    EXPECT_EQ ((*read)[1].permissions, 6);
    EXPECT_EQ ((*read)[1].id, 1234u);

    // A header with a different version is refused.
    const auto otherVersion = encode (1, { { ACL_USER_OBJ, 7, 0 } });
    // Tag 0x40 is none of the ACL tags, so the whole ACL is refused rather than the unknown entry
    // being skipped.
    const auto unknownTag = encode (POSIX_ACL_XATTR_VERSION, { { ACL_USER_OBJ, 7, 0 }, { 0x40, 7, 0 } });

    EXPECT_FALSE (FolderWriters::parseAcl (otherVersion.data(), otherVersion.size()).has_value());
    EXPECT_FALSE (FolderWriters::parseAcl (unknownTag.data(), unknownTag.size()).has_value());
    // One byte short leaves the last entry torn, and 2 bytes cannot even hold the header; both are
    // refused.
    EXPECT_FALSE (FolderWriters::parseAcl (valid.data(), valid.size() - 1).has_value()) << "a torn entry";
    EXPECT_FALSE (FolderWriters::parseAcl (valid.data(), 2).has_value()) << "a torn header";

    // An ACL that cannot be read for any other reason than that there is none is not taken as none.
    struct stat closed
    {
    };
    closed.st_mode = S_IFDIR | 0700;
    // File descriptor -1 cannot be read, so the verdict is unknown, even though mode 0700 alone
    // would give userAlone.
    EXPECT_EQ (FolderWriters::of (-1, closed, ::geteuid()), FolderWriters::Verdict::unknown);
}

namespace
{
/** What PrivateFolder::open made of `folder` in a child process that became `userId`: "open", "changeable
    <path>" or "not open", or why the child did not say. */
juce::String openAsUser (uid_t userId, const juce::File& folder)
{
    // Without a database account for the id there is no child to run, and the text says so instead
    // of a verdict.
    const auto account = UserProcess::accountOf ((int) userId);

    if (! account.has_value())
        return "no account";

    // The lambda runs in a child process as that account; each report.add becomes one of the
    // result's lines.
    const auto result = UserProcess::run (*account,
        [&] (UserProcess::Report& report)
        {
            const auto opened = PrivateFolder::open (folder);
            report.add (opened.folder.isOpen()              ? juce::String ("open")
                        : opened.changeable != juce::File() ? "changeable " + opened.changeable.getFullPathName()
                                                            : juce::String ("not open"));
            return true;
        });

    // Any outcome other than done, including a child that failed to report, is told apart from the
    // three verdicts.
    return result.outcome == UserProcess::Outcome::done ? result.lines.joinIntoString (" ") : "the child failed";
}
} // namespace

// The walk as a real user meets it, with a second real account: a folder on the way that the other
// account can write to through its primary group, a group that lists it, or an ACL entry is refused and
// named, and nothing is made below it; the user's own private group open to writing (a umask of 002), an
// ACL entry that the mask caps or that names the user, and a folder of root's that the user may only
// search are passed.
TEST (PrivateFolderAsUser, EveryOtherWriterCountsAndAFolderTheUserCanOnlySearchIsPassed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make accounts and become another user";

    // The ACL cases shell out to setfacl, so without it the test stops here instead of failing
    // case by case.
    ASSERT_EQ (test::runCommand ({ "setfacl", "--version" }), 0)
        << "setfacl is missing: scripts/install-deps.sh installs it";

    const test::TestRoot root;
    // The way runs through `above`, whose mode each case sets, to `home`, which belongs to the
    // user, and then to downloads three steps deeper, which open must make.
    const auto above = root.folder.getChildFile ("above");
    const auto home = above.getChildFile ("home");
    const auto downloads = home.getChildFile (".cache").getChildFile ("norvo").getChildFile ("downloads");

    struct Case
    {
        const char* what;
        mode_t aboveMode, homeMode;
        bool otherHasUsersGroup; // as its primary group, in the account database
        std::function<juce::StringArray (const test::ScopedAccount& user, const test::ScopedAccount& other)>
            command; // run as root before the walk; empty: none
        bool refused;
    };

    using Account = const test::ScopedAccount&;
    // `-m` adds or changes entries in home's access ACL without replacing the rest.
    const auto setfacl = [&home] (const juce::String& entries) {
        return juce::StringArray { "setfacl", "-m", entries, home.getFullPathName() };
    };

    // A refused case expects home to be named. The 0711 case shows that a root folder the user can
    // only search, not read, still lets the walk through.
    const Case cases[] = {
        { "the user's private group may write", 0755, 0770, false, {}, false },
        { "the user's group is another account's primary group", 0755, 0770, true, {}, true },
        { "the user's group lists another account", 0755, 0770, false,
            [] (Account user, Account other) {
                return juce::StringArray { "usermod", "--append", "--groups", user.name, other.name };
            },
            true },
        { "an ACL entry lets another user write", 0755, 0750, false,
            [&] (Account, Account other) { return setfacl ("u:" + other.name + ":rwx"); }, true },
        { "an ACL entry that the mask keeps from writing", 0755, 0750, false,
            [&] (Account, Account other) { return setfacl ("u:" + other.name + ":rwx,m::rx"); }, false },
        { "an ACL entry lets the user write", 0755, 0700, false,
            [&] (Account user, Account) { return setfacl ("u:" + user.name + ":rwx"); }, false },
        { "an ACL entry lets a group of another account write", 0755, 0700, false,
            [&] (Account, Account other) { return setfacl ("g:" + other.name + ":rwx"); }, true },
        { "a folder of root's above that the user may only search", 0711, 0700, false, {}, false },
    };

    for (const auto& c : cases)
    {
        // Each case starts from an empty home with its own pair of accounts, so no ACL or group
        // membership carries over from the case before.
        ASSERT_TRUE (home.deleteRecursively() && home.createDirectory());
        const test::ScopedAccount user ("u", home);
        ASSERT_TRUE (user.isMade()) << "useradd failed";
        // With the flag set, the second account takes the user's group as its primary group, so
        // that group is no longer private.
        const test::ScopedAccount other ("v", home, c.otherHasUsersGroup ? std::optional (user.groupId) : std::nullopt);
        ASSERT_TRUE (other.isMade()) << "useradd failed";

        // home is the user's, so only the other account's way in, through group, membership or
        // ACL, can make it changeable.
        test::giveTo (home, user.userId, user.groupId);
        ASSERT_EQ (::chmod (above.getFullPathName().toRawUTF8(), c.aboveMode), 0);
        ASSERT_EQ (::chmod (home.getFullPathName().toRawUTF8(), c.homeMode), 0);

        if (c.command)
        {
            const auto command = c.command (user, other);
            // retried runs the command as root, and on failure the command's output is added to
            // the message.
            ASSERT_TRUE (test::ScopedAccount::retried (command)) << c.what << ": " << test::commandOutput (command);
        }

        // A refused way names home, because it is the step the other account can write to.
        const auto expected = c.refused ? "changeable " + home.getFullPathName() : juce::String ("open");
        EXPECT_EQ (openAsUser (user.userId, downloads), expected) << c.what;
        // downloads exists afterwards exactly when open judged the way safe and made it.
        EXPECT_EQ (downloads.isDirectory(), ! c.refused) << c.what << ": made only on a safe way";

        if (! c.refused)
        {
            EXPECT_EQ (test::modeOf (downloads), 0700) << c.what;
        }
    }
}

TEST_F (PrivateFolderTest, RecreateEmptiesTheFolderWithoutEverLeavingItsParent)
{
    // recreate works through an open handle to the parent, not through a path.
    auto parent = PrivateFolder::open (folder.getParentDirectory()).folder;
    ASSERT_TRUE (parent.isOpen());

    const auto elsewhere = root.getChildFile ("elsewhere");
    test::TestRoot::makeFile (elsewhere.getChildFile ("keep.txt"));
    // The old folder holds a nested file and a link leading outside, and it is left open to all,
    // so the test shows that recreate removes both and narrows the folder again.
    test::TestRoot::makeFile (folder.getChildFile ("sub").getChildFile ("deep"));
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder.getChildFile ("sub").getChildFile ("link"), false));
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);

    // recreate gives a handle to the new, empty folder, and isPrivate checks it through that
    // handle.
    const auto made = PrivateFolder::recreate (parent, "downloads");
    ASSERT_TRUE (PrivateFolder::isPrivate (made));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (modeOf (folder) & 0777, 0700);
    // The link inside was removed as a link, so the file it led to is still there.
    EXPECT_TRUE (elsewhere.getChildFile ("keep.txt").existsAsFile()) << "a link inside is removed, not followed";

    // A link at the folder's own name goes as a link.
    ASSERT_TRUE (folder.deleteRecursively());
    // With a link at the folder's own name, recreate removes the link and makes a real folder, and
    // the link's target survives.
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder, false));
    ASSERT_TRUE (PrivateFolder::recreate (parent, "downloads").isOpen());
    EXPECT_FALSE (folder.isSymbolicLink());
    EXPECT_TRUE (elsewhere.getChildFile ("keep.txt").existsAsFile());

    // A name that climbs out of the parent is refused, as is an empty parent handle.
    EXPECT_FALSE (PrivateFolder::recreate (parent, "../escape").isOpen());
    EXPECT_FALSE (PrivateFolder::recreate (FolderHandle(), "downloads").isOpen());
    EXPECT_FALSE (PrivateFolder::isPrivate (FolderHandle()));
}

// Each per-user base folder follows its variable for the process's own user when that holds an absolute
// path, and is the folder below the home folder otherwise; a relative HOME is no home folder either, and
// the account database's is taken. Nothing lands below the working folder.
TEST (KnownFolders, OwnUserFollowsAnAbsoluteXdgBaseFolder)
{
    struct Case
    {
        const char* variable;
        const char* inHome; // the folder's name below the home folder
        // Takes a user id, where -1 means the process's own user, and an environment lookup in
        // place of the real environment.
        juce::File (*folderOf) (int, const Elevation::EnvironmentLookup&);
    };
    const Case cases[] = {
        { "XDG_CACHE_HOME", ".cache", KnownFolders::userCacheOf },
        { "XDG_CONFIG_HOME", ".config", KnownFolders::xdgConfigHomeOf },
    };
    // The home folder from the account database, which is used when HOME is relative or empty.
    const juce::File accountHome (Elevation::homeFolderOf ((int) ::getuid()));
    ASSERT_TRUE (accountHome.getFullPathName().startsWithChar ('/'));

    for (const auto& c : cases)
    {
        // A fake environment in which the case's variable gives `value`, HOME gives `home` and
        // every other name gives empty.
        const auto lookup = [&c] (
                                juce::String value, juce::String home = "/tmp/qln-home") -> Elevation::EnvironmentLookup
        {
            return [value, home, variable = juce::String (c.variable)] (const char* name) {
                return juce::String (name) == variable ? value : juce::String (name) == "HOME" ? home : juce::String();
            };
        };
        const auto inHome = juce::File ("/tmp/qln-home").getChildFile (c.inHome);

        // An absolute value of the variable is taken as the folder itself.
        EXPECT_EQ (c.folderOf (-1, lookup ("/tmp/xdg-base")), juce::File ("/tmp/xdg-base")) << c.variable;
        // Relative, dot-led, tilde-led and empty values all fall back to the named folder below
        // HOME.
        EXPECT_EQ (c.folderOf (-1, lookup ("relative/folder")), inHome) << c.variable << ": a relative path is ignored";
        EXPECT_EQ (c.folderOf (-1, lookup ("./folder")), inHome) << c.variable;
        EXPECT_EQ (c.folderOf (-1, lookup ("~/folder")), inHome) << c.variable;
        EXPECT_EQ (c.folderOf (-1, lookup ("")), inHome) << c.variable;
        // When HOME is relative as well, the account database's home is used, so nothing resolves
        // against the working folder.
        EXPECT_EQ (c.folderOf (-1, lookup ("relative/folder", "relative/home")), accountHome.getChildFile (c.inHome))
            << c.variable << ": neither relative path is taken";
        EXPECT_EQ (c.folderOf (-1, lookup ("", "")), accountHome.getChildFile (c.inHome)) << c.variable;
        // For user 0 the fake environment is ignored, so the result is the named folder below that
        // user's home and never /tmp/xdg-base.
        EXPECT_EQ (c.folderOf (0, lookup ("/tmp/xdg-base")).getFileName(), c.inHome)
            << c.variable << ": another user's folder is found through that user's home, not this environment";
    }
}
} // namespace qln
