/*
 * Opens a directory, keeps its descriptor together with its resolved absolute path, and uses them
 * to find, test and create entries. The SetTo forms turn their arguments into a path and, unless
 * that fails, end in OpenAt. A failed SetTo leaves the object unset with the error stored, not on
 * its former directory. Relative checks and creation start from the descriptor, while GetEntry and
 * absolute checks go by the path text.
 */
#include "platform/storage/BDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "platform/storage/BEntry.h"
#include "platform/storage/BFile.h"
#include "platform/storage/BPath.h"
#include "platform/storage/entry_ref.h"

namespace {

// The mode has to come from a call that does not follow links, or a link would be judged by its
// target.
bool matches_flags(mode_t mode, int32 nodeFlags)
{
    if (S_ISDIR(mode))
        return (nodeFlags & B_DIRECTORY_NODE) != 0;
    if (S_ISLNK(mode))
        return (nodeFlags & B_SYMLINK_NODE) != 0;
    // Devices, fifos and sockets count as files: they are neither of the other two.
    return (nodeFlags & B_FILE_NODE) != 0;
}

}  // namespace

// A constructor returns no status, so callers learn from InitCheck whether the directory opened.
BDirectory::BDirectory(const char* path)
{
    SetTo(path);
}

BDirectory::BDirectory(const entry_ref* ref)
{
    SetTo(ref);
}

BDirectory::BDirectory(const BEntry* entry)
{
    SetTo(entry);
}

BDirectory::BDirectory(const BDirectory* dir, const char* path)
{
    SetTo(dir, path);
}

status_t BDirectory::SetTo(const char* path)
{
    return OpenAt(AT_FDCWD, nullptr, path);
}

status_t BDirectory::OpenAt(int dirFd, const char* dirPath, const char* path)
{
    if (path == nullptr || path[0] == '\0') {
        Unset();
        return SetError(B_BAD_VALUE);
    }
    // The old directory stays open until the new one is: it may be the one path starts from.
    int fd = openat(dirFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // Unset may close the old descriptor and change errno, so the reason is saved first.
        int error = errno;
        Unset();
        return SetError(status_for_errno(error));
    }

    // The path is read back from the open descriptor so it names what was opened; without
    // /proc it is worked out from the text.
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::unique_ptr<char, decltype(&free)> real(realpath(link.c_str(), nullptr), &free);
    if (!real) {
        BPath text = dirPath != nullptr && path[0] != '/' ? BPath(dirPath, path) : BPath(path);
        real.reset(text.InitCheck() == B_OK ? realpath(text.Path(), nullptr) : nullptr);
    }
    status_t status = real ? B_OK : status_for_errno(errno);
    std::string resolved = real ? real.get() : "";
    // dir may be this very object, and dirPath then points into fPath. Clearing it has to wait
    // until the new path is worked out.
    Unset();
    if (status != B_OK) {
        close(fd);
        return SetError(status);
    }
    AdoptDescriptor(fd);
    fPath = std::move(resolved);
    return B_OK;
}

status_t BDirectory::SetTo(const entry_ref* ref)
{
    BPath path(ref);
    if (path.InitCheck() != B_OK) {
        Unset();
        return SetError(path.InitCheck());
    }
    return SetTo(path.Path());
}

status_t BDirectory::SetTo(const BEntry* entry)
{
    BPath path;
    status_t status = entry != nullptr ? entry->GetPath(&path) : B_BAD_VALUE;
    if (status != B_OK) {
        Unset();
        return SetError(status);
    }
    return SetTo(path.Path());
}

status_t BDirectory::SetTo(const BDirectory* dir, const char* path)
{
    // An absolute path needs no starting directory, so dir may be null or unopened here.
    if (path != nullptr && path[0] == '/')
        return SetTo(path);
    status_t status = dir != nullptr ? dir->InitCheck() : B_BAD_VALUE;
    if (status == B_OK && (path == nullptr || path[0] == '\0'))
        status = B_BAD_VALUE;
    if (status != B_OK) {
        Unset();
        return SetError(status);
    }
    return OpenAt(dir->FileDescriptor(), dir->Path(), path);
}

void BDirectory::Unset()
{
    BNode::Unset();
    fPath.clear();
}

const char* BDirectory::Path() const
{
    return InitCheck() == B_OK ? fPath.c_str() : nullptr;
}

status_t BDirectory::GetEntry(BEntry* entry) const
{
    if (entry == nullptr)
        return B_BAD_VALUE;
    if (InitCheck() != B_OK)
        return InitCheck();
    // This is the path recorded at opening; if the directory has been renamed since, the entry
    // names the old place.
    return entry->SetTo(fPath.c_str());
}

bool BDirectory::Contains(const char* path, int32 nodeFlags) const
{
    if (InitCheck() != B_OK || path == nullptr || path[0] == '\0')
        return false;
    if (path[0] == '/') {
        BEntry entry(path);
        BPath normalized;
        if (entry.GetPath(&normalized) != B_OK)
            return false;
        // The closing slash keeps siblings out: for /data/a the prefix is /data/a/, so /data/ab
        // does not match, nor does /data/a itself. The root already ends in its slash.
        std::string inside = fPath == "/" ? "/" : fPath + "/";
        if (std::string(normalized.Path()).rfind(inside, 0) != 0)
            return false;
        struct stat st;
        return lstat(normalized.Path(), &st) == 0 && matches_flags(st.st_mode, nodeFlags);
    }
    struct stat st;
    return fstatat(FileDescriptor(), path, &st, AT_SYMLINK_NOFOLLOW) == 0
        && matches_flags(st.st_mode, nodeFlags);
}

status_t BDirectory::FindEntry(const char* path, BEntry* entry, bool traverse) const
{
    if (entry == nullptr)
        return B_BAD_VALUE;
    status_t status = entry->SetTo(this, path, traverse);
    // An entry can be set to a name that does not exist, so existence is checked separately.
    if (status == B_OK && !entry->Exists())
        status = B_ENTRY_NOT_FOUND;
    if (status != B_OK)
        entry->Unset();
    return status;
}

status_t BDirectory::CreateFile(const char* path, BFile* file, bool failIfExists)
{
    if (InitCheck() != B_OK)
        return InitCheck();
    // Unless failIfExists is set, a file already there is opened and its contents are erased.
    uint32 mode = B_READ_WRITE | B_CREATE_FILE | (failIfExists ? B_FAIL_IF_EXISTS : B_ERASE_FILE);
    BFile local;
    // Without a file from the caller, local stands in and goes away on return, leaving just the
    // file on disk.
    BFile* target = file != nullptr ? file : &local;
    return target->SetTo(this, path, mode);
}

status_t BDirectory::CreateDirectory(const char* path, BDirectory* dir)
{
    if (InitCheck() != B_OK)
        return InitCheck();
    if (path == nullptr || path[0] == '\0')
        return B_BAD_VALUE;
    // Makes one level only: the parent has to exist, and a name already taken is an error. The
    // process's umask can narrow 0755.
    if (mkdirat(FileDescriptor(), path, 0755) != 0)
        return status_for_errno(errno);
    if (dir == nullptr)
        return B_OK;
    // If opening fails, that error is returned although the new directory remains on disk.
    return dir->SetTo(this, path);
}
