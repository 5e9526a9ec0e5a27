/*
 * Checks where find_directory locates the user's directories and how create_directory builds
 * missing levels. The settings directory comes from XDG_CONFIG_HOME when that is an absolute path,
 * otherwise from ".config" under an absolute HOME, and lookup fails if neither serves. Lookup
 * leaves the disk alone unless creation is requested, so the tests inspect the file system as well
 * as the returned path.
 */
#include "platform/storage/FindDirectory.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/storage/BPath.h"
#include "tests/support/EnvScope.h"
#include "tests/support/StorageTestDir.h"
#include "tests/support/UmaskScope.h"

namespace {

class FindDirectoryTest : public StorageTestDir {
protected:
    // Both variables steer the lookup, so the tests set or unset both instead of relying on the
    // environment they were started in.
    EnvScope fHome{"HOME"};
    EnvScope fConfig{"XDG_CONFIG_HOME"};
};

TEST_F(FindDirectoryTest, SettingsDirectoryFollowsXdgThenHome)
{
    const std::string home = PathOf("home");
    const std::string config = PathOf("config");
    struct Case {
        const char* what;
        // std::nullopt means the variable is unset, which is distinct from set but empty. The
        // table expects both to fall back to HOME.
        std::optional<std::string> home;
        std::optional<std::string> config;
        status_t expected;
        std::string path;
    };
    const Case cases[] = {
        {"XDG set", home, config, B_OK, config},
        {"XDG unset", home, std::nullopt, B_OK, home + "/.config"},
        {"XDG empty", home, std::string(), B_OK, home + "/.config"},
        {"XDG relative", home, std::string("relative/cfg"), B_OK, home + "/.config"},
        {"XDG set without HOME", std::nullopt, config, B_OK, config},
        {"neither", std::nullopt, std::nullopt, B_ENTRY_NOT_FOUND, ""},
        {"HOME relative", std::string("relative/home"), std::nullopt, B_ENTRY_NOT_FOUND, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fHome.Set(c.home);
        fConfig.Set(c.config);
        // The path starts with a known value so that a failed lookup can be seen to leave the
        // caller's object unchanged.
        BPath path("/untouched");
        EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path), c.expected);
        if (c.expected == B_OK)
            EXPECT_STREQ(path.Path(), c.path.c_str());
        else
            EXPECT_STREQ(path.Path(), "/untouched");
        // Finding is not creating.
        EXPECT_FALSE(LinkExists(config));
        EXPECT_FALSE(LinkExists(home));
    }
}

TEST_F(FindDirectoryTest, CreateMakesTheDirectoryOnlyWhenAsked)
{
    const std::string home = PathOf("home");
    fHome.Set(home);
    fConfig.Set(std::nullopt);

    BPath path;
    ASSERT_EQ(find_directory(B_USER_DIRECTORY, &path), B_OK);
    EXPECT_STREQ(path.Path(), home.c_str());
    EXPECT_FALSE(LinkExists(home));

    // Neither home nor ".config" exists yet, so this call has to create two levels.
    ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path, true), B_OK);
    struct stat st;
    ASSERT_EQ(stat((home + "/.config").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The cast makes a value that is not among the known directories, which must be refused and
    // not looked up.
    EXPECT_EQ(find_directory(static_cast<directory_which>(-1), &path), B_BAD_VALUE);
    EXPECT_EQ(find_directory(B_USER_DIRECTORY, nullptr), B_BAD_VALUE);
}

class CreateDirectoryTest : public StorageTestDir {};

TEST_F(CreateDirectoryTest, CreatesEveryMissingLevel)
{
    UmaskScope mask(022);
    WriteText(PathOf("file"), "x");
    struct Case {
        std::string path;
        status_t expected;
    };
    // The rows run in order and share the disk: the second repeats the first to show that an
    // existing directory is success, and the third needs only "d" made under "a/b". A file in the
    // way gives different errors as the last part and as a middle part.
    const Case cases[] = {
        {PathOf("a/b/c"), B_OK},
        {PathOf("a/b/c"), B_OK},  // already there
        {PathOf("a//b/d/"), B_OK},
        {fDir, B_OK},
        {"/", B_OK},
        {PathOf("file"), B_FILE_EXISTS},
        {PathOf("file/x"), B_NOT_A_DIRECTORY},
        {"", B_BAD_VALUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(create_directory(c.path.c_str(), 0750), c.expected);
    }
    // The intermediate levels get the requested mode too. The umask 022 clears only write bits
    // that 0750 does not have, so the mode arrives unchanged.
    for (const char* made : {"a", "a/b", "a/b/c", "a/b/d"}) {
        SCOPED_TRACE(made);
        struct stat st;
        ASSERT_EQ(stat(PathOf(made).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0750u);
    }
    EXPECT_EQ(create_directory(nullptr, 0755), B_BAD_VALUE);
}

}  // namespace
