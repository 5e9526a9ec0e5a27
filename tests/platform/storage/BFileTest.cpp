/*
 * Checks BFile's open modes, positioned and sequential I/O, resizing and error statuses against
 * files on disk. The round-trip test is one long chain: it writes a large file, cuts it to ten
 * bytes, then reopens it in other modes, and each stage relies on the contents and size left by
 * the one before. The remaining tests cover failed opens, which must leave no descriptor and must
 * not disturb existing files, and paths taken relative to a BDirectory.
 */
#include "platform/storage/BFile.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/storage/BDirectory.h"
#include "tests/support/RestrictedChild.h"
#include "tests/support/StorageTestDir.h"
#include "tests/support/UmaskScope.h"

namespace {

class BFileTest : public StorageTestDir {};

TEST_F(BFileTest, CreateWriteReadEraseRoundTrip)
{
    // The permission check further down expects 0644, so the umask is fixed here instead of being
    // inherited from whoever runs the tests.
    UmaskScope mask(022);
    std::string path = PathOf("data.bin");
    // The odd 17 bytes beyond 3 MiB keep the length off any round block size, so a transfer that
    // handles only whole blocks would come up short.
    std::vector<uint8> data(3 * 1024 * 1024 + 17);
    // The i / 7 term shifts the sequence as it goes, so the pattern does not simply repeat every
    // 256 bytes and a misplaced block shows up in the comparison.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8>(i * 31 + i / 7);

    {
        BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE);
        ASSERT_EQ(file.InitCheck(), B_OK);
        EXPECT_TRUE(file.IsReadable());
        EXPECT_TRUE(file.IsWritable());
        // Close-on-exec keeps the descriptor from leaking into programs started by this process.
        EXPECT_NE(fcntl(file.FileDescriptor(), F_GETFD) & FD_CLOEXEC, 0);

        ASSERT_EQ(file.Write(data.data(), data.size()), static_cast<ssize_t>(data.size()));
        EXPECT_EQ(file.Position(), static_cast<off_t>(data.size()));
        std::vector<uint8> back(data.size());
        // ReadAt leaves the file position alone. It is still at the end afterwards, which is why
        // the plain Read below returns 0.
        ASSERT_EQ(file.ReadAt(0, back.data(), back.size()), static_cast<ssize_t>(back.size()));
        EXPECT_EQ(back, data);

        // Reading past the end gives what is there, then nothing.
        uint8 tail[64];
        EXPECT_EQ(file.ReadAt(static_cast<off_t>(data.size()) - 5, tail, sizeof(tail)), 5);
        EXPECT_EQ(file.Read(tail, sizeof(tail)), 0);

        EXPECT_EQ(file.Seek(2, SEEK_SET), 2);
        uint8 two[2];
        ASSERT_EQ(file.Read(two, 2), 2);
        EXPECT_EQ(two[0], data[2]);
        EXPECT_EQ(two[1], data[3]);
        EXPECT_EQ(file.Position(), 4);

        // Shrinking to 10 bytes sets up the next stages: B_OPEN_AT_END must start at position 10,
        // and the text read back must be 10 characters long.
        ASSERT_EQ(file.SetSize(10), B_OK);
        off_t size = 0;
        ASSERT_EQ(file.GetSize(&size), B_OK);
        EXPECT_EQ(size, 10);
    }

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // Opening at the end starts there, yet WriteAt still writes where it is told.
    {
        BFile file(path.c_str(), B_WRITE_ONLY | B_OPEN_AT_END);
        ASSERT_EQ(file.InitCheck(), B_OK);
        EXPECT_EQ(file.Position(), 10);
        // This differs from O_APPEND on Linux, where even a positioned write goes to the end. The
        // size staying 10 below shows that nothing was appended.
        EXPECT_EQ(file.WriteAt(0, "AB", 2), 2);
        EXPECT_FALSE(file.IsReadable());
        uint8 byte;
        EXPECT_EQ(file.Read(&byte, 1), B_PERMISSION_DENIED);
    }
    std::string text = ReadText(path);
    ASSERT_EQ(text.size(), 10u);
    EXPECT_EQ(text.substr(0, 2), "AB");

    {
        BFile file(path.c_str(), B_READ_ONLY);
        ASSERT_EQ(file.InitCheck(), B_OK);
        EXPECT_FALSE(file.IsWritable());
        EXPECT_EQ(file.Write("x", 1), B_PERMISSION_DENIED);
        EXPECT_EQ(file.SetSize(0), B_PERMISSION_DENIED);
    }

    // Erasing happens during the open, so the size is 0 before anything is written.
    BFile erased(path.c_str(), B_READ_WRITE | B_ERASE_FILE);
    ASSERT_EQ(erased.InitCheck(), B_OK);
    off_t size = -1;
    ASSERT_EQ(erased.GetSize(&size), B_OK);
    EXPECT_EQ(size, 0);

    // The descriptor belongs to the file and goes with it.
    int fd = erased.FileDescriptor();
    erased.Unset();
    EXPECT_EQ(erased.InitCheck(), B_NO_INIT);
    EXPECT_EQ(erased.FileDescriptor(), -1);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST_F(BFileTest, OpenFailuresGiveTheirStatus)
{
    WriteText(PathOf("existing"), "keep");
    ASSERT_EQ(mkdir(PathOf("dir").c_str(), 0755), 0);

    // A std::string cannot hold a null pointer, so nullPath says when to pass nullptr in place of
    // the path.
    struct Case {
        const char* what;
        std::string path;
        bool nullPath;
        uint32 mode;
        status_t expected;
    };
    const Case cases[] = {
        {"missing directory", PathOf("nodir/new"), false, B_READ_WRITE | B_CREATE_FILE,
         B_ENTRY_NOT_FOUND},
        {"missing file without create", PathOf("absent"), false, B_READ_ONLY, B_ENTRY_NOT_FOUND},
        {"file used as directory", PathOf("existing/new"), false, B_WRITE_ONLY | B_CREATE_FILE,
         B_NOT_A_DIRECTORY},
        {"directory read as file", PathOf("dir"), false, B_READ_ONLY, B_IS_A_DIRECTORY},
        {"directory written as file", PathOf("dir"), false, B_READ_WRITE, B_IS_A_DIRECTORY},
        {"existing with fail-if-exists", PathOf("existing"), false,
         B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS, B_FILE_EXISTS},
        {"fail-if-exists alone", PathOf("existing"), false, B_WRITE_ONLY | B_FAIL_IF_EXISTS,
         B_FILE_EXISTS},
        {"empty name", "", false, B_READ_WRITE | B_CREATE_FILE, B_BAD_VALUE},
        {"null name", "", true, B_READ_ONLY, B_BAD_VALUE},
        {"bad access mode", PathOf("existing"), false, 0x0003, B_BAD_VALUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BFile file(c.nullPath ? nullptr : c.path.c_str(), c.mode);
        EXPECT_EQ(file.InitCheck(), c.expected);
        // A failed open must leave the object inert: no descriptor, not readable, and a negative
        // result from Read instead of a crash.
        EXPECT_EQ(file.FileDescriptor(), -1);
        EXPECT_FALSE(file.IsReadable());
        char byte;
        EXPECT_LT(file.Read(&byte, 1), 0);
    }
    // Several cases above name this file with write access. Its text survives only if they were
    // refused before anything was truncated.
    EXPECT_EQ(ReadText(PathOf("existing")), "keep");
}

TEST_F(BFileTest, ReadOnlyDirectoryGivesPermissionDenied)
{
    // Root ignores directory permissions, so the open runs as an ordinary user.
    ASSERT_EQ(chmod(fDir.c_str(), 0755), 0);
    // The test directory is opened to 0755 so that the other user can reach "locked". Mode 0555
    // then allows searching it but not adding entries, which leaves the create step as the one
    // that fails.
    std::string dir = PathOf("locked");
    ASSERT_EQ(mkdir(dir.c_str(), 0555), 0);
    status_t status = RestrictedChild::Run(RestrictedChild::Unprivileged, [&] {
        return BFile((dir + "/new").c_str(), B_WRITE_ONLY | B_CREATE_FILE).InitCheck();
    });
    EXPECT_EQ(status, B_PERMISSION_DENIED);
    EXPECT_FALSE(LinkExists(dir + "/new"));
}

TEST_F(BFileTest, RelativePathOpensInDirectory)
{
    BDirectory dir(fDir.c_str());
    ASSERT_EQ(dir.InitCheck(), B_OK);
    BFile file(&dir, "inside", B_WRITE_ONLY | B_CREATE_FILE);
    ASSERT_EQ(file.InitCheck(), B_OK);
    // The text is read back while the file is still open, so Write must hand its bytes to the
    // system at once and not hold them until close.
    EXPECT_EQ(file.Write("abc", 3), 3);
    EXPECT_EQ(ReadText(PathOf("inside")), "abc");
}

}  // namespace
