/*
 * The constructor makes a uniquely named directory and stores its resolved path; Remove deletes
 * the tree and clears that path. An empty path thus means that there is nothing to remove, whether
 * creation failed or removal is done, and the destructor can call Remove again without harm.
 */
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

TempDirectory::TempDirectory(const char* prefix)
{
    const char* tmp = getenv("TMPDIR");
    std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    std::string pattern = base + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a test directory in " << base << ": " << strerror(errno);
        return;
    }
    std::error_code error;
    path = std::filesystem::canonical(pattern, error).string();
    if (error) {
        ADD_FAILURE() << "cannot resolve " << pattern << ": " << error.message();
        path.clear();
        std::filesystem::remove(pattern, error);
    }
}

TempDirectory::~TempDirectory()
{
    std::string error;
    if (!Remove(&error))
        ADD_FAILURE() << error;
}

std::string TempDirectory::File(const std::string& name) const
{
    return path.empty() ? std::string() : path + "/" + name;
}

bool TempDirectory::Remove(std::string* error)
{
    if (path.empty())
        return true;
    namespace fs = std::filesystem;
    // A test may leave a read-only directory behind; removal needs write permission.
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(path, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // is_directory follows links, so links are left out, or the permissions of a directory
        // outside the tree could change. A directory gets its permissions before the iterator's
        // next step opens it.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    std::error_code failed;
    fs::remove_all(path, failed);
    if (failed) {
        if (error != nullptr)
            *error = "cannot remove " + path + ": " + failed.message();
        return false;
    }
    // Cleared only on success, so the destructor tries again after a failed removal.
    path.clear();
    return true;
}
