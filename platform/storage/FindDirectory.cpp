/*
 * Turns a directory_which into a path taken from the environment, and creates directories level by
 * level. find_directory picks the source of the path, xdg_directory chooses between an XDG
 * variable and a fallback below $HOME, and both read variables through usable_env. When creation
 * is asked for, the result goes to create_directory, which runs ensure_directory on one prefix
 * after another and stops at the first failure, leaving the levels already made in place.
 */
#include "platform/storage/FindDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "platform/storage/BPath.h"

namespace {

// The pointer refers to the environment itself and may go stale after setenv or putenv, so callers
// put it into a BPath at once.
const char* usable_env(const char* name)
{
    const char* value = getenv(name);
    return value != nullptr && value[0] == '/' ? value : nullptr;
}

// The XDG variable when usable, else the fallback below $HOME.
status_t xdg_directory(const char* variable, const char* belowHome, BPath* path)
{
    if (const char* value = usable_env(variable))
        return path->SetTo(value);
    const char* home = usable_env("HOME");
    if (home == nullptr)
        return B_ENTRY_NOT_FOUND;
    return path->SetTo(home, belowHome);
}

// One step of create_directory: B_OK when prefix is (now) a directory.
status_t ensure_directory(const std::string& prefix, mode_t mode, bool last)
{
    struct stat st;
    for (int attempt = 0; attempt < 2; attempt++) {
        // stat follows symlinks, so a link to a directory counts as a directory.
        if (stat(prefix.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                return B_OK;
            return last ? B_FILE_EXISTS : B_NOT_A_DIRECTORY;
        }
        if (errno != ENOENT)
            return status_for_errno(errno);
        if (mkdir(prefix.c_str(), mode) == 0)
            return B_OK;
        // Someone else may have made it meanwhile; look once more.
        if (errno != EEXIST)
            return status_for_errno(errno);
    }
    // stat finds nothing yet mkdir finds something: a dangling symlink is in the way.
    return last ? B_FILE_EXISTS : B_NOT_A_DIRECTORY;
}

}  // namespace

status_t find_directory(directory_which which, BPath* path, bool create)
{
    if (path == nullptr)
        return B_BAD_VALUE;

    // Filled apart from *path, so that the caller's path stays as it was on failure, a failed
    // creation included.
    BPath found;
    status_t status;
    switch (which) {
        case B_USER_DIRECTORY: {
            const char* home = usable_env("HOME");
            status = home != nullptr ? found.SetTo(home) : B_ENTRY_NOT_FOUND;
            break;
        }
        case B_USER_SETTINGS_DIRECTORY:
            status = xdg_directory("XDG_CONFIG_HOME", ".config", &found);
            break;
        case B_USER_CACHE_DIRECTORY:
            status = xdg_directory("XDG_CACHE_HOME", ".cache", &found);
            break;
        case B_USER_DATA_DIRECTORY:
            status = xdg_directory("XDG_DATA_HOME", ".local/share", &found);
            break;
        case B_SYSTEM_TEMP_DIRECTORY: {
            const char* temp = usable_env("TMPDIR");
            status = found.SetTo(temp != nullptr ? temp : "/tmp");
            break;
        }
        default:
            status = B_BAD_VALUE;
            break;
    }
    if (status == B_OK && create)
        status = create_directory(found.Path(), 0700);
    if (status != B_OK)
        return status;
    *path = found;
    return B_OK;
}

status_t create_directory(const char* path, mode_t mode)
{
    if (path == nullptr || path[0] == '\0')
        return B_BAD_VALUE;

    // Every prefix that ends a component, from the top down.
    std::string text = path;
    size_t end = 0;
    for (;;) {
        // For "/a//b/" the first round gives the prefix "/a", the second "/a//b" with last true,
        // and the third finds only slashes and ends. A path of slashes alone succeeds without
        // touching the disk.
        size_t start = text.find_first_not_of('/', end);
        if (start == std::string::npos)
            return B_OK;
        end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        bool last = text.find_first_not_of('/', end) == std::string::npos;
        status_t status = ensure_directory(text.substr(0, end), mode, last);
        if (status != B_OK)
            return status;
    }
}
