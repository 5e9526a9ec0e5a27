/*
 * Tests that saving a message replaces a file completely or leaves the old one as it was. Each
 * test saves through SaveMessage, then looks at the disk itself: the bytes, the mode, the link,
 * the extended attribute and the list of names in the directory. That list shows whether a save
 * left a helper file behind. Saves meant to fail run in a restricted child, so that the test
 * itself can still repair modes and read the result.
 */
#include "common/StorageToolkit.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/app/BMessage.h"
#include "tests/support/RestrictedChild.h"
#include "tests/support/TempDirectory.h"

namespace {

const char* const kName = "Velmora.settings";

// A file that cannot be opened gives an empty string, not an error, so a caller has to rule out
// empty bytes before comparing two results.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A set, because the order in which a directory is walked is not fixed.
std::set<std::string> Entries(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// One text field is enough, and its length sets how large the saved file gets.
BMessage Holding(const std::string& text)
{
    BMessage message(0);
    message.AddString("RingBufferFilename", text.c_str());
    return message;
}

// SaveMessage in a child that first gives up what restrict takes away.
status_t SaveInChild(const std::function<bool()>& restrict, const std::string& dir,
                     BMessage* message)
{
    return RestrictedChild::Run(restrict, [&] {
        return StorageToolkit::SaveMessage(dir.c_str(), kName, message, nullptr);
    });
}

// Fixes the limit at 16 bytes and gives the call the form without arguments that the table needs.
bool SmallFileLimit()
{
    return RestrictedChild::FileSizeLimit(16);
}

}  // namespace

// Every way a save can fail after the old file exists: the status says so, the old file keeps
// its bytes, and nothing else is left in the directory.
TEST(StorageToolkit, FailedSaveReportsItAndLeavesTheOldFileAlone)
{
    TempDirectory root;
    // nobody must reach the directories below.
    ASSERT_EQ(chmod(root.Path(), 0755), 0);
    // The two permission cases differ in what stands in the way. With 0555 on the directory the
    // file itself is writable, but no name can be added beside it. With 0777 and 0444 the
    // directory would allow the file to be swapped for another, so the save has to respect the old
    // file's own mode.
    struct Case {
        const char* what;
        std::function<bool()> restrict;
        mode_t dirMode;
        mode_t fileMode;
        status_t status;
    } cases[] = {
        {"write past the file-size limit", SmallFileLimit, 0755, 0644, B_EFBIG},
        {"directory nobody may write", RestrictedChild::Unprivileged, 0555, 0666, -1},
        {"old file nobody may write", RestrictedChild::Unprivileged, 0777, 0444, -1},
    };
    for (const Case& c : cases) {
        std::string dir = root.File(c.what);
        // Made writable at first, since the old file has to be saved before the modes of the case
        // are applied. The case's description doubles as the directory name, which keeps the cases
        // apart.
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << c.what;
        BMessage old = Holding("old.ring");
        ASSERT_EQ(StorageToolkit::SaveMessage(dir.c_str(), kName, &old, nullptr), B_OK) << c.what;
        std::string path = dir + "/" + kName;
        std::string oldBytes = ReadBytes(path);
        // Without this, an unreadable file before and after would compare as equal.
        ASSERT_FALSE(oldBytes.empty());
        ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
        ASSERT_EQ(chmod(dir.c_str(), c.dirMode), 0);

        // Longer than the limit and than the old file.
        BMessage fresh = Holding(std::string(64, 'n'));
        EXPECT_EQ(SaveInChild(c.restrict, dir, &fresh), c.status) << c.what;

        // The directory gets its write permission back so that its contents can be removed later.
        chmod(dir.c_str(), 0755);
        EXPECT_EQ(ReadBytes(path), oldBytes) << c.what;
        EXPECT_EQ(Entries(dir), std::set<std::string>{kName}) << c.what;
    }
}

TEST(StorageToolkit, SaveReplacesTheFileKeepingItsModeAndALinkToIt)
{
    TempDirectory dir;
    BMessage first = Holding("first.ring");
    ASSERT_EQ(StorageToolkit::SaveMessage(dir.Path(), kName, &first, nullptr), B_OK);
    std::string path = dir.File(kName);
    // A mode unlike the usual 0644, so that a replacement file created with ordinary permissions
    // would show up in the check below.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);

    BMessage second = Holding("second.ring");
    ASSERT_EQ(StorageToolkit::SaveMessage(dir.Path(), kName, &second, nullptr), B_OK);
    BMessage loaded;
    ASSERT_EQ(StorageToolkit::LoadMessage(dir.Path(), kName, &loaded), B_OK);
    EXPECT_STREQ(loaded.FindString("RingBufferFilename"), "second.ring");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{kName});

    // A settings file kept elsewhere and linked in stays linked; what it names is replaced.
    TempDirectory elsewhere;
    std::string real = elsewhere.File("real.settings");
    // A rename works only within one file system, which both temporary directories are taken to
    // share.
    ASSERT_EQ(rename(path.c_str(), real.c_str()), 0);
    ASSERT_EQ(symlink(real.c_str(), path.c_str()), 0);
    BMessage third = Holding("third.ring");
    ASSERT_EQ(StorageToolkit::SaveMessage(dir.Path(), kName, &third, nullptr), B_OK);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    // Reads by the real name and not through the link, which shows that the new content went to
    // the target.
    ASSERT_EQ(StorageToolkit::LoadMessage(elsewhere.Path(), "real.settings", &loaded), B_OK);
    EXPECT_STREQ(loaded.FindString("RingBufferFilename"), "third.ring");
    EXPECT_EQ(Entries(elsewhere.Path()), std::set<std::string>{"real.settings"});
}

TEST(StorageToolkit, SaveGivesTheFileItsType)
{
    TempDirectory dir;
    // A scratch file finds out whether extended attributes work here. It is removed before the
    // save, because the last check expects "typed" to be the only name.
    std::string probe = dir.File("probe");
    std::ofstream(probe) << "x";
    if (setxattr(probe.c_str(), "user.velmora_probe", "1", 1, 0) != 0 && errno == ENOTSUP)
        GTEST_SKIP() << "no extended attributes where the test directory lives";
    std::filesystem::remove(probe);

    BMessage message = Holding("typed.ring");
    ASSERT_EQ(StorageToolkit::SaveMessage(dir.Path(), "typed", &message, "application/x-vnd.test"),
              B_OK);
    // The attribute comes back without a terminating zero. Zeroing the array and holding back its
    // last byte ends the text for the comparison.
    char type[64] = {};
    ssize_t length = getxattr(dir.File("typed").c_str(), "user.mime_type", type, sizeof(type) - 1);
    ASSERT_GT(length, 0);
    EXPECT_STREQ(type, "application/x-vnd.test");
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"typed"});
}
