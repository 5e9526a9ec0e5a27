/*
 * Checks where TempDirectory puts its directory, that the directory goes with its contents, and
 * what happens when it cannot be made. TmpdirScope changes TMPDIR for the whole process, so it has
 * to be in place before the directory under test is constructed.
 */
#include "tests/support/TempDirectory.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Sets TMPDIR for one scope (unset with null) and puts the old value back.
class TmpdirScope {
public:
    explicit TmpdirScope(const char* value)
    {
        const char* old = getenv("TMPDIR");
        hadOld = old != nullptr;
        // Copied, because the setenv or unsetenv below may invalidate the string getenv returned.
        if (hadOld)
            oldValue = old;
        if (value != nullptr)
            setenv("TMPDIR", value, 1);
        else
            unsetenv("TMPDIR");
    }
    ~TmpdirScope()
    {
        if (hadOld)
            setenv("TMPDIR", oldValue.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    bool hadOld = false;
    std::string oldValue;
};

TEST(TempDirectoryTest, LandsUnderAnAbsoluteTmpdirOrElseTmpAndGoesWithItsContents)
{
    // Made before TMPDIR is changed, and it outlives the loop because the first case uses it as
    // the parent.
    TempDirectory outer;
    ASSERT_TRUE(outer.Exists());
    struct Case {
        const char* name;
        const char* tmpdir;
        // The expected parent in canonical form, so the comparison also holds where /tmp is a
        // symbolic link.
        std::string parent;
    } cases[] = {
        {"absolute TMPDIR", outer.Path(), outer.Path()},
        {"relative TMPDIR", "relative/dir", std::filesystem::canonical("/tmp").string()},
        {"no TMPDIR", nullptr, std::filesystem::canonical("/tmp").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before dir, so the old TMPDIR comes back only after dir is gone.
        TmpdirScope scope(c.tmpdir);
        std::string path;
        {
            TempDirectory dir("velmora-kit");
            ASSERT_TRUE(dir.Exists());
            path = dir.Path();
            EXPECT_EQ(std::filesystem::path(path).parent_path().string(), c.parent);
            EXPECT_EQ(dir.File("ring"), path + "/ring");
            // Nested directories, so removing just an empty directory would not be enough to pass.
            std::filesystem::create_directories(path + "/a/b");
            EXPECT_TRUE(std::filesystem::is_directory(path + "/a/b"));
        }
        EXPECT_FALSE(std::filesystem::exists(path)) << "left behind: " << path;
    }
}

// A directory that cannot be made fails the test and gives no path a test could write to.
TEST(TempDirectoryTest, ADirectoryThatCannotBeMadeFailsTheTestAndGivesNoPath)
{
    static std::string path;
    static std::string file;
    TmpdirScope scope("/nonexistent-velmora-parent");
    // Catches the failure TempDirectory reports, so this test passes only if exactly one non-fatal
    // failure with this text occurs.
    EXPECT_NONFATAL_FAILURE(
        {
            TempDirectory dir;
            path = dir.Path();
            file = dir.File("velmora.ring");
        },
        "cannot make a test directory in /nonexistent-velmora-parent");
    EXPECT_EQ(path, "");
    EXPECT_EQ(file, "") << "a path outside any test directory";
}

}  // namespace
