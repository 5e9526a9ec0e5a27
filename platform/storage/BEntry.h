// An entry (a name in a directory) held by its absolute path. The entry itself need not exist,
// but its parent directory must.
#pragma once

#include <string>

#include "platform/storage/entry_ref.h"
#include "platform/support/SupportDefs.h"

class BDirectory;
class BPath;

class BEntry {
public:
    BEntry() = default;
    explicit BEntry(const char* path, bool traverse = false);
    explicit BEntry(const entry_ref* ref, bool traverse = false);
    BEntry(const BDirectory* dir, const char* path, bool traverse = false);

    // With traverse, a symlink at path (and any chain of them) is replaced by what it names,
    // which need not exist. Without it, the entry is the link itself.
    // Gives B_BAD_VALUE for a null or empty path and B_ENTRY_NOT_FOUND when the parent
    // directory is missing.
    status_t SetTo(const char* path, bool traverse = false);
    status_t SetTo(const entry_ref* ref, bool traverse = false);
    // A relative path is taken in dir.
    status_t SetTo(const BDirectory* dir, const char* path, bool traverse = false);
    void Unset();

    status_t InitCheck() const { return fStatus; }
    bool Exists() const;
    // The entry's own kind: a symlink is neither file nor directory here.
    bool IsFile() const;
    bool IsDirectory() const;
    bool IsSymLink() const;

    status_t GetPath(BPath* path) const;
    status_t GetRef(entry_ref* ref) const;
    // buffer must hold B_FILE_NAME_LENGTH bytes.
    status_t GetName(char* buffer) const;
    // B_ENTRY_NOT_FOUND for the root.
    status_t GetParent(BEntry* parent) const;
    status_t GetParent(BDirectory* parent) const;

    // Unlinks a file or symlink (never what the link names) or removes an empty directory.
    // The entry then names a missing entry.
    status_t Remove();
    // A relative newPath is taken in the entry's directory. Without clobber an existing entry
    // at newPath gives B_FILE_EXISTS. On success this entry follows the move.
    status_t Rename(const char* newPath, bool clobber = false);

    bool operator==(const BEntry& other) const;
    bool operator!=(const BEntry& other) const { return !(*this == other); }

private:
    std::string FullPath() const;
    // lstat of the entry itself; false when it is missing or uninitialised.
    bool LStat(struct stat* st) const;

    entry_ref fRef;
    status_t fStatus = B_NO_INIT;
};
