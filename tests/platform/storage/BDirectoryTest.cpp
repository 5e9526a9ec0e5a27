/*
 * Tests directories as the storage classes open them: how a path becomes a status and a resolved
 * path, how files and directories are created inside, and how names are looked up. The tests work
 * under the fixture's fDir and check results on disk as well as through the objects. The last one
 * renames an open directory to show that the object follows the directory and not its old path.
 */
#include "platform/storage/BDirectory.h"

#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/storage/BEntry.h"
#include "platform/storage/BFile.h"
#include "platform/storage/BPath.h"
#include "tests/support/StorageTestDir.h"

namespace {

class BDirectoryTest : public StorageTestDir {};

TEST_F(BDirectoryTest, SetToGivesStatusAndResolvedPath)
{
    WriteText(PathOf("file"), "x");
    ASSERT_EQ(mkdir(PathOf("real").c_str(), 0755), 0);
    // The link's target is relative, so it resolves against the directory that holds the link.
    ASSERT_EQ(symlink("real", PathOf("link").c_str()), 0);

    struct Case {
        std::string path;
        status_t expected;
        std::string resolved;
    };
    const Case cases[] = {
        {fDir, B_OK, fDir},
        {PathOf("link"), B_OK, PathOf("real")},
        {PathOf("real/../real/"), B_OK, PathOf("real")},
        {PathOf("missing"), B_ENTRY_NOT_FOUND, ""},
        {PathOf("file"), B_NOT_A_DIRECTORY, ""},
        {"", B_BAD_VALUE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A path that opens is reported with links followed, dot-dot removed and no trailing
        // slash: real/../real/ becomes real. One that fails leaves neither a path nor a
        // descriptor.
        BDirectory dir(c.path.c_str());
        EXPECT_EQ(dir.InitCheck(), c.expected);
        if (c.expected == B_OK) {
            EXPECT_STREQ(dir.Path(), c.resolved.c_str());
        } else {
            EXPECT_EQ(dir.Path(), nullptr);
            EXPECT_EQ(dir.FileDescriptor(), -1);
        }
    }
}

TEST_F(BDirectoryTest, CreateFileFailIfExistsKeepsContents)
{
    BDirectory dir(fDir.c_str());
    ASSERT_EQ(dir.InitCheck(), B_OK);
    WriteText(PathOf("settings"), "keep me");

    BFile file;
    EXPECT_EQ(dir.CreateFile("settings", &file, true), B_FILE_EXISTS);
    // The failure is also kept in the file object, so a caller that ignores the return value can
    // still find it there.
    EXPECT_EQ(file.InitCheck(), B_FILE_EXISTS);
    EXPECT_EQ(ReadText(PathOf("settings")), "keep me");

    // Without failIfExists an existing file is erased.
    ASSERT_EQ(dir.CreateFile("settings", &file, false), B_OK);
    EXPECT_EQ(ReadText(PathOf("settings")), "");

    ASSERT_EQ(dir.CreateFile("fresh", &file, true), B_OK);
    EXPECT_TRUE(file.IsReadable());
    EXPECT_TRUE(file.IsWritable());
    EXPECT_EQ(file.Write("new", 3), 3);
    // Read while the file is still open, so the write must have reached the file without waiting
    // for a close.
    EXPECT_EQ(ReadText(PathOf("fresh")), "new");

    // Without a file object to fill, the file is still created.
    EXPECT_EQ(dir.CreateFile("only", nullptr), B_OK);
    EXPECT_TRUE(LinkExists(PathOf("only")));
    EXPECT_EQ(dir.CreateFile("nodir/x", &file), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(BDirectory().CreateFile("x", &file), B_NO_INIT);
}

TEST_F(BDirectoryTest, NamesAreFoundInsideTheOpenDirectory)
{
    BDirectory dir(fDir.c_str());
    BDirectory sub;
    ASSERT_EQ(dir.CreateDirectory("sub", &sub), B_OK);
    EXPECT_STREQ(sub.Path(), PathOf("sub").c_str());
    EXPECT_EQ(dir.CreateDirectory("sub", nullptr), B_FILE_EXISTS);
    WriteText(PathOf("file"), "x");
    ASSERT_EQ(symlink("file", PathOf("link").c_str()), 0);

    struct Case {
        std::string path;
        int32 flags;
        bool contained;
    };
    // The flags test the entry itself and not what it points to, so a link to a file counts as a
    // symlink only. The sibling path begins with the same text as fDir but is not below it, which
    // a bare prefix comparison would miss.
    const Case cases[] = {
        {"sub", B_ANY_NODE, true},
        {"sub", B_DIRECTORY_NODE, true},
        {"sub", B_FILE_NODE, false},
        {"file", B_FILE_NODE, true},
        {"link", B_SYMLINK_NODE, true},
        {"link", B_FILE_NODE, false},
        {"missing", B_ANY_NODE, false},
        {PathOf("sub"), B_ANY_NODE, true},
        {"/", B_ANY_NODE, false},
        {fDir + "-sibling", B_ANY_NODE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(dir.Contains(c.path.c_str(), c.flags), c.contained);
    }

    BEntry entry;
    // With true the link is followed, so the entry is the file it points to.
    ASSERT_EQ(dir.FindEntry("link", &entry, true), B_OK);
    EXPECT_TRUE(entry.IsFile());
    EXPECT_EQ(dir.FindEntry("missing", &entry), B_ENTRY_NOT_FOUND);
    // The entry was valid before; a failed search must not leave the earlier result in it.
    EXPECT_NE(entry.InitCheck(), B_OK);
    ASSERT_EQ(dir.GetEntry(&entry), B_OK);
    BPath path;
    ASSERT_EQ(entry.GetPath(&path), B_OK);
    EXPECT_EQ(path, fDir.c_str());

    // The descriptor, not the path, decides where a relative name goes.
    ASSERT_EQ(rename(PathOf("sub").c_str(), PathOf("moved").c_str()), 0);
    EXPECT_EQ(sub.CreateFile("after-move", nullptr), B_OK);
    EXPECT_TRUE(LinkExists(PathOf("moved/after-move")));
}

}  // namespace
