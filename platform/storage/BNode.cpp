/*
 * Owns one file descriptor together with the status that says whether it is usable. Opening ends
 * in AdoptDescriptor or SetError, which set both fields together: a descriptor with B_OK, or -1
 * with the reason. Derived classes open in their own way and finish through the same two.
 */
#include "platform/storage/BNode.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/storage/BPath.h"
#include "platform/storage/entry_ref.h"

BNode::BNode(const char* path)
{
    SetTo(path);
}

BNode::BNode(const entry_ref* ref)
{
    SetTo(ref);
}

BNode::~BNode()
{
    BNode::Unset();
}

status_t BNode::SetTo(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return SetError(B_BAD_VALUE);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return SetError(status_for_errno(errno));
    AdoptDescriptor(fd);
    return B_OK;
}

status_t BNode::SetTo(const entry_ref* ref)
{
    BPath path(ref);
    if (path.InitCheck() != B_OK)
        return SetError(path.InitCheck());
    return SetTo(path.Path());
}

void BNode::Unset()
{
    if (fFd >= 0)
        close(fFd);  // Linux forbids retrying close, so its result has no use
    fFd = -1;
    fStatus = B_NO_INIT;
}

status_t BNode::GetStat(struct stat* st) const
{
    if (st == nullptr)
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;
    if (fstat(fFd, st) != 0)
        return status_for_errno(errno);
    return B_OK;
}

void BNode::AdoptDescriptor(int fd)
{
    // The new descriptor is opened before the old one is closed. Adopting the number already held
    // must not close it, hence the comparison.
    if (fFd >= 0 && fFd != fd)
        close(fFd);
    fFd = fd;
    fStatus = B_OK;
}

status_t BNode::SetError(status_t status)
{
    if (fFd >= 0)
        close(fFd);
    fFd = -1;
    fStatus = status;
    return status;
}
