// A fixture giving each test its own temporary directory, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

class StorageTestDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = getenv("TMPDIR");
        std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
        std::string pattern = base + "/velmora-storage-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot make a test directory in " << base;
        // Resolved so expected paths compare equal to normalised ones.
        fDir = std::filesystem::canonical(pattern).string();
    }

    void TearDown() override
    {
        if (fDir.empty())
            return;
        // A test may leave a read-only directory behind; removal needs write permission.
        std::error_code error;
        std::filesystem::permissions(fDir, std::filesystem::perms::owner_all,
            std::filesystem::perm_options::add, error);
        for (auto it = std::filesystem::recursive_directory_iterator(fDir, error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_directory(error) && !it->is_symlink(error))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                    std::filesystem::perm_options::add, error);
        }
        std::filesystem::remove_all(fDir, error);
        EXPECT_FALSE(error) << "cannot remove " << fDir << ": " << error.message();
    }

    std::string PathOf(const std::string& name) const { return fDir + "/" + name; }

    static void WriteText(const std::string& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        ASSERT_TRUE(out.good()) << "cannot write " << path;
    }

    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static bool LinkExists(const std::string& path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }

    std::string fDir;
};

// Sets the process umask for one scope, so created modes are predictable.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : fOld(umask(mask)) {}
    ~UmaskScope() { umask(fOld); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t fOld;
};
