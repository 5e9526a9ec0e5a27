// A node of the file system held open by its file descriptor; the base of BFile and BDirectory.
#pragma once

#include <sys/stat.h>

#include "platform/support/SupportDefs.h"

struct entry_ref;

class BNode {
public:
    BNode() = default;
    // Opens the node read-only; a symlink at path is followed.
    explicit BNode(const char* path);
    explicit BNode(const entry_ref* ref);
    virtual ~BNode();

    BNode(const BNode&) = delete;
    BNode& operator=(const BNode&) = delete;

    status_t SetTo(const char* path);
    status_t SetTo(const entry_ref* ref);
    // Closes the descriptor; InitCheck then gives B_NO_INIT.
    virtual void Unset();

    status_t InitCheck() const { return fStatus; }
    status_t GetStat(struct stat* st) const;
    // -1 while uninitialised; the node keeps ownership.
    int FileDescriptor() const { return fFd; }

protected:
    // Takes ownership of fd, closing any descriptor held before.
    void AdoptDescriptor(int fd);
    // Closes any descriptor and records why the node is not initialised.
    status_t SetError(status_t status);

private:
    int fFd = -1;
    status_t fStatus = B_NO_INIT;
};
