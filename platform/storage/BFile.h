// A regular file opened for reading and/or writing, as a seekable stream.
#pragma once

#include <sys/types.h>

#include "platform/storage/BNode.h"
#include "platform/storage/StorageDefs.h"
#include "platform/support/BDataIO.h"

class BDirectory;
class BEntry;
struct entry_ref;

class BFile : public BNode, public BPositionIO {
public:
    BFile() = default;
    BFile(const char* path, uint32 openMode);
    BFile(const entry_ref* ref, uint32 openMode);
    BFile(const BEntry* entry, uint32 openMode);
    // A relative path is taken in dir.
    BFile(const BDirectory* dir, const char* path, uint32 openMode);

    // openMode is one access mode (B_READ_ONLY, B_WRITE_ONLY, B_READ_WRITE) with any of:
    // B_CREATE_FILE  create the file (mode 0644, less the umask) when it is missing;
    // B_FAIL_IF_EXISTS  create it and give B_FILE_EXISTS when it is already there (implies
    //                   B_CREATE_FILE, the only case where failing on existence means anything);
    // B_ERASE_FILE  truncate it to zero bytes;
    // B_OPEN_AT_END  start at its end. This seeks once rather than using O_APPEND, because
    //                Linux makes pwrite append on O_APPEND descriptors, breaking WriteAt.
    // A null or empty path gives B_BAD_VALUE; a directory gives B_IS_A_DIRECTORY.
    status_t SetTo(const char* path, uint32 openMode);
    status_t SetTo(const entry_ref* ref, uint32 openMode);
    status_t SetTo(const BEntry* entry, uint32 openMode);
    status_t SetTo(const BDirectory* dir, const char* path, uint32 openMode);
    void Unset() override;

    bool IsReadable() const;
    bool IsWritable() const;

    // Read and Write come from BPositionIO: they transfer at Position() and move it on.
    // ReadAt gives fewer bytes than asked only at the end of the file; WriteAt writes all of
    // them unless an error stops it.
    ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
    ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
    off_t Seek(off_t position, uint32 seekMode) override;
    off_t Position() const override;
    status_t SetSize(off_t size) override;
    status_t GetSize(off_t* size) const override;

private:
    status_t OpenAt(int dirFd, const char* path, uint32 openMode);

    uint32 fOpenMode = 0;
};
