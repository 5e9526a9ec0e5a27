/*
 * Checks that BNodeInfo keeps a file's MIME type in the extended attribute "user.mime_type", by
 * setting it through one interface and reading it through the other. Both directions matter
 * because other programs read and write the same attribute. A BNodeInfo depends on the node it is
 * given: if that node failed to open, its status comes through here too.
 */
#include "platform/storage/BNodeInfo.h"

#include <cerrno>
#include <string>
#include <sys/xattr.h>

#include "platform/storage/BFile.h"
#include "platform/storage/StorageDefs.h"
#include "tests/support/StorageTestDir.h"

namespace {

class BNodeInfoTest : public StorageTestDir {};

TEST_F(BNodeInfoTest, SetTypeWritesTheMimeTypeAttribute)
{
    std::string path = PathOf("clip.mov");
    BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE);
    ASSERT_EQ(file.InitCheck(), B_OK);
    // Only ENOTSUP skips the test. Any other failure lets it go on, so a real problem shows up in
    // the checks below.
    if (setxattr(path.c_str(), "user.velmora_probe", "1", 1, 0) != 0 && errno == ENOTSUP)
        GTEST_SKIP() << "no extended attributes where the test directory lives";

    BNodeInfo info(&file);
    ASSERT_EQ(info.InitCheck(), B_OK);
    char type[B_MIME_TYPE_LENGTH];
    EXPECT_EQ(info.GetType(type), B_ENOATTR);

    ASSERT_EQ(info.SetType("video/quicktime"), B_OK);
    char raw[B_MIME_TYPE_LENGTH] = {};
    ssize_t length = getxattr(path.c_str(), "user.mime_type", raw, sizeof(raw));
    // Taking the exact stored length means a terminator written by SetType would make 16 bytes
    // instead of 15 and fail the comparison. A failed getxattr returns -1, which becomes an empty
    // string here.
    EXPECT_EQ(std::string(raw, length > 0 ? static_cast<size_t>(length) : 0), "video/quicktime");
    ASSERT_EQ(info.GetType(type), B_OK);
    EXPECT_STREQ(type, "video/quicktime");

    // A value written with its terminator by another tool reads the same.
    ASSERT_EQ(setxattr(path.c_str(), "user.mime_type", "image/png", 10, 0), 0);
    ASSERT_EQ(info.GetType(type), B_OK);
    EXPECT_STREQ(type, "image/png");

    const std::string tooLong(B_MIME_TYPE_LENGTH, 'x');
    // The cast gives the three list elements one type; a bare nullptr would stop the compiler from
    // deducing it.
    for (const char* bad : {static_cast<const char*>(nullptr), "", tooLong.c_str()}) {
        EXPECT_EQ(info.SetType(bad), B_BAD_VALUE);
    }
    // The rejected values must leave the stored type as it was.
    ASSERT_EQ(info.GetType(type), B_OK);
    EXPECT_STREQ(type, "image/png");
    EXPECT_EQ(info.GetType(nullptr), B_BAD_VALUE);
}

TEST_F(BNodeInfoTest, NeedsAnInitialisedNode)
{
    BNodeInfo unset;
    EXPECT_EQ(unset.InitCheck(), B_NO_INIT);
    EXPECT_EQ(unset.SetType("text/plain"), B_NO_INIT);
    EXPECT_EQ(BNodeInfo(nullptr).InitCheck(), B_BAD_VALUE);

    BFile missing(PathOf("missing").c_str(), B_READ_ONLY);
    BNodeInfo info(&missing);
    EXPECT_EQ(info.InitCheck(), B_ENTRY_NOT_FOUND);
    char type[B_MIME_TYPE_LENGTH];
    EXPECT_EQ(info.GetType(type), B_ENTRY_NOT_FOUND);
}

}  // namespace
