/*
 * Exercises BEntry on real files, directories and symbolic links, and compares its answers with
 * what is on disk. An entry names a place, not necessarily an existing object: InitCheck succeeds
 * for a missing leaf as long as the parent directory resolves, and Exists tells the two situations
 * apart. Steps within a test build on what earlier steps left on disk, above all in the rename
 * test, where one entry object follows its file through several names.
 */
#include "platform/storage/BEntry.h"

#include <string>
#include <unistd.h>

#include "platform/storage/BDirectory.h"
#include "platform/storage/BPath.h"
#include "platform/storage/StorageDefs.h"
#include "tests/support/StorageTestDir.h"

namespace {

class BEntryTest : public StorageTestDir {};

TEST_F(BEntryTest, MissingLeafInExistingDirectoryIsValid)
{
    BEntry entry(PathOf("missing").c_str());
    ASSERT_EQ(entry.InitCheck(), B_OK);
    EXPECT_FALSE(entry.Exists());
    EXPECT_FALSE(entry.IsFile());
    EXPECT_FALSE(entry.IsDirectory());
    EXPECT_FALSE(entry.IsSymLink());

    char name[B_FILE_NAME_LENGTH];
    ASSERT_EQ(entry.GetName(name), B_OK);
    EXPECT_STREQ(name, "missing");
    BPath path;
    ASSERT_EQ(entry.GetPath(&path), B_OK);
    EXPECT_EQ(path, PathOf("missing").c_str());
    BEntry parent;
    ASSERT_EQ(entry.GetParent(&parent), B_OK);
    EXPECT_TRUE(parent.IsDirectory());
    EXPECT_EQ(parent, BEntry(fDir.c_str()));
    // The entry is valid but there is nothing to unlink, so the failure comes from Remove and not
    // from InitCheck.
    EXPECT_EQ(entry.Remove(), B_ENTRY_NOT_FOUND);

    // This file must exist before the table runs: with it, "file/leaf" fails because its parent is
    // no directory; without it, the same path would fail as a missing parent.
    WriteText(PathOf("file"), "x");
    struct Case {
        const char* what;
        const char* path;
        status_t expected;
    };
    std::string inMissingDir = PathOf("nodir/leaf");
    std::string underFile = PathOf("file/leaf");
    // A name of B_FILE_NAME_LENGTH characters is one too many for a buffer of that size, because
    // the terminator needs a place as well.
    std::string longName = PathOf(std::string(B_FILE_NAME_LENGTH, 'n'));
    const Case cases[] = {
        {"parent missing", inMissingDir.c_str(), B_ENTRY_NOT_FOUND},
        {"parent is a file", underFile.c_str(), B_NOT_A_DIRECTORY},
        {"name too long", longName.c_str(), B_NAME_TOO_LONG},
        {"empty", "", B_BAD_VALUE},
        {"null", nullptr, B_BAD_VALUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BEntry bad(c.path);
        EXPECT_EQ(bad.InitCheck(), c.expected);
        EXPECT_FALSE(bad.Exists());
        // A failed entry keeps its construction status, and GetPath hands back that same status
        // instead of a general one.
        EXPECT_EQ(bad.GetPath(&path), c.expected);
    }
    EXPECT_EQ(BEntry().InitCheck(), B_NO_INIT);
}

TEST_F(BEntryTest, RemovingALinkKeepsItsTarget)
{
    WriteText(PathOf("target"), "still here");
    ASSERT_EQ(symlink("target", PathOf("link").c_str()), 0);

    // Passing true resolves the link during construction, so the entry names "target" itself and
    // its path no longer mentions "link".
    BEntry followed(PathOf("link").c_str(), true);
    ASSERT_EQ(followed.InitCheck(), B_OK);
    EXPECT_TRUE(followed.IsFile());
    BPath path;
    ASSERT_EQ(followed.GetPath(&path), B_OK);
    EXPECT_EQ(path, PathOf("target").c_str());

    // Without the flag the entry stays on the link. Remove then unlinks only the link, which the
    // surviving text of the target proves.
    BEntry link(PathOf("link").c_str());
    ASSERT_EQ(link.InitCheck(), B_OK);
    EXPECT_TRUE(link.IsSymLink());
    EXPECT_FALSE(link.IsFile());
    ASSERT_EQ(link.Remove(), B_OK);
    EXPECT_FALSE(LinkExists(PathOf("link")));
    EXPECT_FALSE(link.Exists());
    EXPECT_EQ(ReadText(PathOf("target")), "still here");

    // A dangling link, followed, names the missing target.
    ASSERT_EQ(symlink("nowhere", PathOf("dangling").c_str()), 0);
    BEntry dangling(PathOf("dangling").c_str(), true);
    ASSERT_EQ(dangling.InitCheck(), B_OK);
    EXPECT_FALSE(dangling.Exists());
    ASSERT_EQ(dangling.GetPath(&path), B_OK);
    EXPECT_EQ(path, PathOf("nowhere").c_str());

    // The link points at itself, so following it can never reach a leaf. The constructor has to
    // stop with a status instead of looping.
    ASSERT_EQ(symlink("loop", PathOf("loop").c_str()), 0);
    EXPECT_EQ(BEntry(PathOf("loop").c_str(), true).InitCheck(), B_LINK_LIMIT);
}

TEST_F(BEntryTest, RemoveTakesFilesAndEmptyDirectories)
{
    WriteText(PathOf("file"), "x");
    ASSERT_EQ(mkdir(PathOf("empty").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(PathOf("full").c_str(), 0755), 0);
    WriteText(PathOf("full/inner"), "x");

    // "remains" is checked on disk apart from the status, so a refused Remove that had already
    // deleted something would still be caught.
    struct Case {
        const char* name;
        status_t expected;
        bool remains;
    };
    const Case cases[] = {
        {"file", B_OK, false},
        {"empty", B_OK, false},
        {"full", B_DIRECTORY_NOT_EMPTY, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BEntry entry(PathOf(c.name).c_str());
        ASSERT_EQ(entry.InitCheck(), B_OK);
        EXPECT_TRUE(entry.Exists());
        EXPECT_EQ(entry.Remove(), c.expected);
        EXPECT_EQ(LinkExists(PathOf(c.name)), c.remains);
    }
}

TEST_F(BEntryTest, RenameRefusesToClobberUnlessAsked)
{
    WriteText(PathOf("a"), "first");
    WriteText(PathOf("b"), "second");
    BEntry entry(PathOf("a").c_str());

    // The refusal must leave both files whole; the two reads show that neither "a" nor "b" was
    // touched.
    EXPECT_EQ(entry.Rename("b"), B_FILE_EXISTS);
    EXPECT_EQ(ReadText(PathOf("a")), "first");
    EXPECT_EQ(ReadText(PathOf("b")), "second");

    // A plain leaf name renames within the entry's own directory. On success the entry moves along
    // with the file, so GetName now gives "c" and the next Rename starts from there.
    ASSERT_EQ(entry.Rename("c"), B_OK);
    EXPECT_FALSE(LinkExists(PathOf("a")));
    EXPECT_EQ(ReadText(PathOf("c")), "first");
    char name[B_FILE_NAME_LENGTH];
    ASSERT_EQ(entry.GetName(name), B_OK);
    EXPECT_STREQ(name, "c");

    // The true argument permits replacement: "b" held "second" and now holds "first".
    ASSERT_EQ(entry.Rename(PathOf("b").c_str(), true), B_OK);
    EXPECT_EQ(ReadText(PathOf("b")), "first");
    // A failed rename must not move the entry: it still names "b", so IsFile stays true.
    EXPECT_EQ(entry.Rename("nodir/x"), B_ENTRY_NOT_FOUND);
    EXPECT_TRUE(entry.IsFile());
}

TEST_F(BEntryTest, RelativePathIsTakenInDirectory)
{
    ASSERT_EQ(mkdir(PathOf("sub").c_str(), 0755), 0);
    BDirectory dir(PathOf("sub").c_str());
    // The path climbs out of "sub" and back in, so the resolved reference is directory "sub" with
    // name "name", free of dots. The leaf need not exist.
    BEntry entry(&dir, "../sub/name");
    ASSERT_EQ(entry.InitCheck(), B_OK);
    entry_ref ref;
    ASSERT_EQ(entry.GetRef(&ref), B_OK);
    EXPECT_EQ(ref, entry_ref(PathOf("sub").c_str(), "name"));

    BEntry root("/");
    ASSERT_EQ(root.InitCheck(), B_OK);
    EXPECT_TRUE(root.IsDirectory());
    // Root is its own top, so asking for its parent is an error instead of yielding root again.
    EXPECT_EQ(root.GetParent(&entry), B_ENTRY_NOT_FOUND);
}

}  // namespace
