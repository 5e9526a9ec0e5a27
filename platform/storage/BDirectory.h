// A directory held open by its descriptor, so names inside it are found relative to the
// directory itself even if its path changes.
#pragma once

#include <string>

#include "platform/storage/BNode.h"
#include "platform/storage/StorageDefs.h"

class BEntry;
class BFile;
struct entry_ref;

class BDirectory : public BNode {
public:
    BDirectory() = default;
    explicit BDirectory(const char* path);
    explicit BDirectory(const entry_ref* ref);
    explicit BDirectory(const BEntry* entry);
    // A relative path is taken in dir.
    BDirectory(const BDirectory* dir, const char* path);

    // B_ENTRY_NOT_FOUND when missing, B_NOT_A_DIRECTORY when something else is there.
    // A symlink to a directory is followed.
    status_t SetTo(const char* path);
    status_t SetTo(const entry_ref* ref);
    status_t SetTo(const BEntry* entry);
    status_t SetTo(const BDirectory* dir, const char* path);
    void Unset() override;

    // The directory's absolute path with symlinks resolved; null while uninitialised.
    const char* Path() const;
    status_t GetEntry(BEntry* entry) const;

    // Whether an entry of one of the nodeFlags kinds is at path; a symlink is not followed.
    // A relative path is taken in this directory; an absolute one must lie below it.
    bool Contains(const char* path, int32 nodeFlags = B_ANY_NODE) const;
    // B_ENTRY_NOT_FOUND, with entry unset, when nothing is at path.
    status_t FindEntry(const char* path, BEntry* entry, bool traverse = false) const;

    // Creates the file read-write. An existing file is erased, or, with failIfExists, left
    // as it is with B_FILE_EXISTS. file may be null when only the file is wanted.
    status_t CreateFile(const char* path, BFile* file, bool failIfExists = false);
    // Creates one directory (mode 0755, less the umask); an existing entry gives
    // B_FILE_EXISTS. dir may be null.
    status_t CreateDirectory(const char* path, BDirectory* dir);

private:
    // dirPath is dirFd's path, used only when /proc cannot tell what was opened.
    status_t OpenAt(int dirFd, const char* dirPath, const char* path);

    std::string fPath;
};
