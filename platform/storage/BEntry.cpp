/*
 * Splits a path into a parent directory and a leaf name, keeps the pair in fRef, and does its
 * later work on the path rebuilt from them. The SetTo overloads hand over to the one taking a
 * plain path, which normalises the text, follows links if asked and checks that the parent is a
 * directory. fRef names a location only while fStatus is B_OK. Nothing about the entry itself is
 * cached, so the kind tests, Remove and Rename ask the file system afresh on each call.
 */
#include "platform/storage/BEntry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/storage/BDirectory.h"
#include "platform/storage/BPath.h"
#include "platform/storage/StorageDefs.h"

namespace {

// The same bound Linux puts on symlinks followed in one lookup.
constexpr int kMaxLinksFollowed = 40;

// readlink adds no terminator and does not say when it cut the target short, so a result that
// fills the buffer counts as possibly cut. A 256-byte target fills the first buffer exactly and is
// read again into 512 bytes; a 255-byte one is taken at once.
status_t read_link(const std::string& path, std::string* target)
{
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return status_for_errno(errno);
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            *target = std::move(buffer);
            return B_OK;
        }
        buffer.resize(buffer.size() * 2);  // it may have been cut short
    }
}

// Replaces a symlink path by what it names, following chains, without needing the end to exist.
status_t traverse_links(BPath* path)
{
    // Each pass replaces one link: for a -> b -> c, two passes follow links and a third finds that
    // c is not one. The bound ends a cycle such as a -> b -> a, which would otherwise loop
    // forever.
    for (int i = 0; i < kMaxLinksFollowed; i++) {
        struct stat st;
        // A failed lstat also ends the walk with success, because a missing end is a valid result;
        // SetTo checks the parent directory afterwards.
        if (lstat(path->Path(), &st) != 0 || !S_ISLNK(st.st_mode))
            return B_OK;
        std::string target;
        status_t status = read_link(path->Path(), &target);
        if (status != B_OK)
            return status;
        if (target.empty())
            return B_ENTRY_NOT_FOUND;
        // A relative target counts from the directory that holds the link. If /a/link names ../b,
        // parent is /a and the joined /a/../b normalises to /b.
        BPath parent;
        status = path->GetParent(&parent);
        if (status != B_OK)
            return status;
        status = target[0] == '/' ? path->SetTo(target.c_str(), nullptr, true)
                                  : path->SetTo(parent.Path(), target.c_str(), true);
        if (status != B_OK)
            return status;
    }
    return B_LINK_LIMIT;
}

}  // namespace

BEntry::BEntry(const char* path, bool traverse)
{
    SetTo(path, traverse);
}

BEntry::BEntry(const entry_ref* ref, bool traverse)
{
    SetTo(ref, traverse);
}

BEntry::BEntry(const BDirectory* dir, const char* path, bool traverse)
{
    SetTo(dir, path, traverse);
}

status_t BEntry::SetTo(const char* path, bool traverse)
{
    // Cleared first, so that a failure on any later return leaves no old location behind the error
    // status.
    Unset();
    if (path == nullptr || path[0] == '\0')
        return fStatus = B_BAD_VALUE;

    BPath normalized;
    // Normalising resolves links in the parent part but leaves the leaf alone, so without traverse
    // a symlink at path stays the entry itself.
    status_t status = normalized.SetTo(path, nullptr, true);
    if (status == B_OK && traverse)
        status = traverse_links(&normalized);
    if (status != B_OK)
        return fStatus = status;

    entry_ref ref;
    // The root is stored as directory "/" with an empty name. FullPath, GetName, GetParent and
    // Rename's relative case all work with this form, so no other entry may have an empty name.
    if (strcmp(normalized.Path(), "/") == 0) {
        ref.directory = "/";
    } else {
        BPath parent;
        status = normalized.GetParent(&parent);
        if (status != B_OK)
            return fStatus = status;
        ref.directory = parent.Path();
        ref.name = normalized.Leaf();
        // The limit includes the terminator: GetName copies size() + 1 bytes into a buffer of
        // B_FILE_NAME_LENGTH, so a name of exactly that length is already too long.
        if (ref.name.size() >= static_cast<size_t>(B_FILE_NAME_LENGTH))
            return fStatus = B_NAME_TOO_LONG;
    }

    struct stat st;
    // stat follows links and looks at the parent alone; whether the entry exists is not checked
    // here.
    if (stat(ref.directory.c_str(), &st) != 0)
        return fStatus = status_for_errno(errno);
    if (!S_ISDIR(st.st_mode))
        return fStatus = B_NOT_A_DIRECTORY;

    fRef = std::move(ref);
    return fStatus = B_OK;
}

status_t BEntry::SetTo(const entry_ref* ref, bool traverse)
{
    BPath path(ref);
    if (path.InitCheck() != B_OK) {
        Unset();
        return fStatus = path.InitCheck();
    }
    return SetTo(path.Path(), traverse);
}

status_t BEntry::SetTo(const BDirectory* dir, const char* path, bool traverse)
{
    // An absolute path needs no base, so it is accepted even when dir is null or uninitialised.
    if (path != nullptr && path[0] == '/')
        return SetTo(path, traverse);
    status_t status = dir != nullptr ? dir->InitCheck() : B_BAD_VALUE;
    if (status == B_OK && (path == nullptr || path[0] == '\0'))
        status = B_BAD_VALUE;
    if (status != B_OK) {
        Unset();
        return fStatus = status;
    }
    BPath joined(dir->Path(), path);
    if (joined.InitCheck() != B_OK) {
        Unset();
        return fStatus = joined.InitCheck();
    }
    return SetTo(joined.Path(), traverse);
}

void BEntry::Unset()
{
    fRef = entry_ref();
    fStatus = B_NO_INIT;
}

// The special case for "/" avoids a doubled slash: "/" and "tmp" give "/tmp", while "/usr" and
// "lib" give "/usr/lib". An empty name gives the directory text as it is, which is "/" for the
// root and empty while uninitialised.
std::string BEntry::FullPath() const
{
    if (fRef.name.empty())
        return fRef.directory;
    return fRef.directory == "/" ? "/" + fRef.name : fRef.directory + "/" + fRef.name;
}

bool BEntry::LStat(struct stat* st) const
{
    return fStatus == B_OK && lstat(FullPath().c_str(), st) == 0;
}

bool BEntry::Exists() const
{
    struct stat st;
    return LStat(&st);
}

bool BEntry::IsFile() const
{
    struct stat st;
    return LStat(&st) && S_ISREG(st.st_mode);
}

bool BEntry::IsDirectory() const
{
    struct stat st;
    return LStat(&st) && S_ISDIR(st.st_mode);
}

bool BEntry::IsSymLink() const
{
    struct stat st;
    return LStat(&st) && S_ISLNK(st.st_mode);
}

status_t BEntry::GetPath(BPath* path) const
{
    if (path == nullptr)
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;
    return path->SetTo(FullPath().c_str());
}

status_t BEntry::GetRef(entry_ref* ref) const
{
    if (ref == nullptr)
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;
    *ref = fRef;
    return B_OK;
}

status_t BEntry::GetName(char* buffer) const
{
    if (buffer == nullptr)
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;
    // The root has no name of its own; "/" is what a listing would show.
    const std::string& name = fRef.name.empty() ? fRef.directory : fRef.name;
    memcpy(buffer, name.c_str(), name.size() + 1);  // SetTo bounded the length
    return B_OK;
}

status_t BEntry::GetParent(BEntry* parent) const
{
    if (parent == nullptr)
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;
    if (fRef.name.empty())
        return B_ENTRY_NOT_FOUND;
    return parent->SetTo(fRef.directory.c_str());
}

status_t BEntry::GetParent(BDirectory* parent) const
{
    if (parent == nullptr)
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;
    if (fRef.name.empty())
        return B_ENTRY_NOT_FOUND;
    return parent->SetTo(fRef.directory.c_str());
}

status_t BEntry::Remove()
{
    struct stat st;
    if (fStatus != B_OK)
        return fStatus;
    // Neither fRef nor fStatus changes on removal, so the same object can still be tested with
    // Exists or used to name a new file.
    std::string path = FullPath();
    if (lstat(path.c_str(), &st) != 0)
        return status_for_errno(errno);
    // unlink never follows a symlink, so a link goes and its target stays.
    int result = S_ISDIR(st.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str());
    return result == 0 ? B_OK : status_for_errno(errno);
}

status_t BEntry::Rename(const char* newPath, bool clobber)
{
    if (fStatus != B_OK)
        return fStatus;
    if (newPath == nullptr || newPath[0] == '\0')
        return B_BAD_VALUE;

    // For an entry /a/x, "y" becomes /a/y and "../y" becomes /y once target normalises it.
    // Building target also checks that the destination's parent directory exists, before anything
    // is moved.
    BPath full = newPath[0] == '/' ? BPath(newPath) : BPath(fRef.directory.c_str(), newPath);
    BEntry target(full.Path());
    if (target.InitCheck() != B_OK)
        return target.InitCheck();
    std::string from = FullPath();
    std::string to = target.FullPath();
    // Renaming to the same path succeeds without touching the disk. Without this test, the
    // no-clobber case would find the entry itself in the way and report B_FILE_EXISTS.
    if (from == to)
        return B_OK;

    int result;
    if (clobber) {
        result = rename(from.c_str(), to.c_str());
    } else {
        result = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        // Some file systems lack RENAME_NOREPLACE; there the check and the move are two steps.
        if (result != 0 && errno == EINVAL) {
            struct stat st;
            if (lstat(to.c_str(), &st) == 0)
                return B_FILE_EXISTS;
            result = rename(from.c_str(), to.c_str());
        }
    }
    if (result != 0)
        return status_for_errno(errno);
    // Updated only after the move has succeeded, so a failed rename leaves this entry at its old
    // location. fStatus is already B_OK.
    fRef = target.fRef;
    return B_OK;
}

// The status takes part, so two entries whose SetTo failed for different reasons are unequal
// although both refs are empty.
bool BEntry::operator==(const BEntry& other) const
{
    return fStatus == other.fStatus && fRef == other.fRef;
}
