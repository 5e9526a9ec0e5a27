/*
 * Checks how BPath builds, normalises and splits path text, and how it converts to and from
 * entry_ref. Normalising consults the file system: links in the parent part are resolved, while
 * the leaf is left as named. Without it the work is on text alone, apart from trimming a trailing
 * slash and joining the leaf. Failures differ by method: SetTo clears the path, whereas a refused
 * Append keeps it.
 */
#include "platform/storage/BPath.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/storage/entry_ref.h"
#include "tests/support/StorageTestDir.h"

namespace {

class BPathTest : public StorageTestDir {
protected:
    void SetUp() override
    {
        // The base class runs first because the entries below are created inside its directory.
        // They are a directory, a file in it, a link to the directory and a link to the file.
        StorageTestDir::SetUp();
        ASSERT_EQ(mkdir(PathOf("real").c_str(), 0755), 0);
        WriteText(PathOf("real/file"), "x");
        ASSERT_EQ(symlink("real", PathOf("link").c_str()), 0);
        ASSERT_EQ(symlink("real/file", PathOf("leaflink").c_str()), 0);
    }
};

std::string current_directory()
{
    // realpath with a null buffer returns memory from malloc, so the pointer is released with free
    // and not delete. On failure the result is an empty string.
    std::unique_ptr<char, decltype(&free)> cwd(realpath(".", nullptr), &free);
    return cwd ? cwd.get() : "";
}

TEST_F(BPathTest, NormalisationResolvesDotsSlashesAndParentLinks)
{
    const std::string d = fDir;
    const std::string cwd = current_directory();
    ASSERT_FALSE(cwd.empty());
    struct Case {
        std::string path;
        const char* leaf;
        std::string expected;
    };
    // Expected values are built from fDir, so they hold only while fDir itself contains no links.
    // Compare "/link" given alone, which would stay a link as the leaf, with "/link" plus leaf
    // "file": there it is part of the parent and becomes "/real".
    const Case cases[] = {
        {d + "//real///file", nullptr, d + "/real/file"},
        {d + "/./real/./file", nullptr, d + "/real/file"},
        {d + "/real/../real/file", nullptr, d + "/real/file"},
        {d + "/real/", nullptr, d + "/real"},
        {d + "/real/.", nullptr, d + "/real"},
        {d + "/real/..", nullptr, d},
        {d + "/link/file", nullptr, d + "/real/file"},   // a link in the parent is resolved
        {d + "/link/..", nullptr, d},                     // ".." leaves the link's target
        {d + "/leaflink", nullptr, d + "/leaflink"},      // a link as leaf stays the link
        {d + "/real/missing", nullptr, d + "/real/missing"},
        {d + "/gone/deeper/../x", nullptr, d + "/gone/x"},  // missing parts go lexically
        {d + "/link", "file", d + "/real/file"},
        {d + "/", "real//file", d + "/real/file"},
        {"/", nullptr, "/"},
        {"//", nullptr, "/"},
        {"/..", nullptr, "/"},
        {".", nullptr, cwd},
        {"velmora-no-such-name", nullptr, cwd == "/" ? "/velmora-no-such-name"
                                                     : cwd + "/velmora-no-such-name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " + " + (c.leaf != nullptr ? c.leaf : "(none)"));
        BPath path(c.path.c_str(), c.leaf, true);
        ASSERT_EQ(path.InitCheck(), B_OK);
        EXPECT_STREQ(path.Path(), c.expected.c_str());
    }
}

TEST_F(BPathTest, WithoutNormalisationTextIsKept)
{
    struct Case {
        const char* path;
        const char* leaf;
        const char* expected;
        const char* expectedLeaf;
    };
    // Inner double slashes and dots survive, unlike in the table above. Joining puts in exactly
    // one slash, so "/x/" with "y/z" gives "/x/y/z", and root keeps its slash but has an empty
    // leaf.
    const Case cases[] = {
        {"a//b/./c", nullptr, "a//b/./c", "c"},
        {"/x/y/", nullptr, "/x/y", "y"},
        {"/x", "y", "/x/y", "y"},
        {"/x/", "y/z", "/x/y/z", "z"},
        {"/", "y", "/y", "y"},
        {"/", nullptr, "/", ""},
        {"rel", nullptr, "rel", "rel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        BPath path(c.path, c.leaf);
        ASSERT_EQ(path.InitCheck(), B_OK);
        EXPECT_STREQ(path.Path(), c.expected);
        EXPECT_STREQ(path.Leaf(), c.expectedLeaf);
    }
}

TEST_F(BPathTest, InvalidInputLeavesPathUnset)
{
    BPath unset;
    EXPECT_EQ(unset.InitCheck(), B_NO_INIT);
    EXPECT_EQ(unset.Path(), nullptr);
    EXPECT_EQ(unset.Leaf(), nullptr);

    struct Case {
        const char* path;
        const char* leaf;
    };
    const Case cases[] = {{nullptr, nullptr}, {"", nullptr}, {"/a", "/absolute"}, {"", "leaf"}};
    for (const Case& c : cases) {
        // Starting from a valid path makes the clearing visible: the old "/previous" must not
        // remain after a failed SetTo.
        BPath path("/previous");
        EXPECT_EQ(path.SetTo(c.path, c.leaf), B_BAD_VALUE);
        EXPECT_EQ(path.Path(), nullptr);
    }
    // A file in the middle cannot be normalised through.
    BPath through((fDir + "/real/file/x/..").c_str(), nullptr, true);
    EXPECT_EQ(through.InitCheck(), B_NOT_A_DIRECTORY);
}

TEST_F(BPathTest, ParentLeafAndAppend)
{
    BPath path("/a/b/c");
    EXPECT_STREQ(path.Leaf(), "c");

    BPath parent;
    ASSERT_EQ(path.GetParent(&parent), B_OK);
    EXPECT_STREQ(parent.Path(), "/a/b");
    ASSERT_EQ(BPath("/a").GetParent(&parent), B_OK);
    EXPECT_STREQ(parent.Path(), "/");
    // The same object is source and destination here, and root has no parent to give.
    EXPECT_EQ(parent.GetParent(&parent), B_ENTRY_NOT_FOUND);
    // "real/.." is the test directory itself, so its parent is one level further up.
    ASSERT_EQ(BPath((fDir + "/real/..").c_str()).GetParent(&parent), B_OK);
    // For "/tmp/x" this yields "/tmp". For a directory directly under root the cut leaves an empty
    // string, which stands for "/".
    std::string above = fDir.substr(0, fDir.rfind('/'));
    EXPECT_STREQ(parent.Path(), above.empty() ? "/" : above.c_str());

    ASSERT_EQ(path.Append("d/e"), B_OK);
    EXPECT_STREQ(path.Path(), "/a/b/c/d/e");
    // An absolute or empty suffix is refused before the text changes, as the repeated check below
    // confirms.
    EXPECT_EQ(path.Append("/abs"), B_BAD_VALUE);
    EXPECT_EQ(path.Append(""), B_BAD_VALUE);
    EXPECT_STREQ(path.Path(), "/a/b/c/d/e");

    // The copy is independent of the original, which is unset a few lines later.
    BPath copy = path;
    EXPECT_EQ(copy, path);
    EXPECT_EQ(copy, "/a/b/c/d/e");
    path.Unset();
    EXPECT_EQ(path.InitCheck(), B_NO_INIT);
    EXPECT_EQ(path.Append("x"), B_NO_INIT);
}

TEST_F(BPathTest, EntryRefRoundTrip)
{
    entry_ref ref;
    // The reference stores the parent with its links resolved and the leaf name apart, so the leaf
    // may be missing.
    ASSERT_EQ(get_ref_for_path((fDir + "/link/missing").c_str(), &ref), B_OK);
    EXPECT_EQ(ref.directory, fDir + "/real");
    EXPECT_EQ(ref.name, "missing");

    BPath path(&ref);
    ASSERT_EQ(path.InitCheck(), B_OK);
    EXPECT_EQ(path, (fDir + "/real/missing").c_str());

    entry_ref again;
    ASSERT_EQ(get_ref_for_path(path.Path(), &again), B_OK);
    EXPECT_EQ(again, ref);
    EXPECT_NE(again, entry_ref());

    // Here the parent itself is missing, which a reference does not allow, although normalising a
    // BPath accepts such a path lexically.
    EXPECT_EQ(get_ref_for_path((fDir + "/gone/x").c_str(), &ref), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(get_ref_for_path("", &ref), B_BAD_VALUE);
    entry_ref empty;
    EXPECT_EQ(BPath(&empty).InitCheck(), B_BAD_VALUE);
}

}  // namespace
