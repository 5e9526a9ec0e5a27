#include "platform/storage/BNodeInfo.h"

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>

#include "platform/storage/BNode.h"
#include "platform/storage/StorageDefs.h"

namespace {

constexpr const char* kTypeAttribute = "user.mime_type";

}  // namespace

BNodeInfo::BNodeInfo(BNode* node)
{
    SetTo(node);
}

status_t BNodeInfo::SetTo(BNode* node)
{
    fNode = nullptr;
    fStatus = node != nullptr ? node->InitCheck() : B_BAD_VALUE;
    if (fStatus == B_OK)
        fNode = node;
    return fStatus;
}

status_t BNodeInfo::SetType(const char* type)
{
    if (fStatus != B_OK)
        return fStatus;
    if (type == nullptr || type[0] == '\0')
        return B_BAD_VALUE;
    size_t length = strnlen(type, B_MIME_TYPE_LENGTH);
    if (length >= static_cast<size_t>(B_MIME_TYPE_LENGTH))
        return B_BAD_VALUE;
    // Stored without the terminator, as other Linux tools write it.
    if (fsetxattr(fNode->FileDescriptor(), kTypeAttribute, type, length, 0) != 0)
        return status_for_errno(errno);
    return B_OK;
}

status_t BNodeInfo::GetType(char* buffer) const
{
    if (buffer == nullptr)
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;
    ssize_t length = fgetxattr(fNode->FileDescriptor(), kTypeAttribute, buffer,
        B_MIME_TYPE_LENGTH - 1);
    // ERANGE: the value is longer than any type this class writes.
    if (length < 0)
        return errno == ERANGE ? B_BAD_DATA : status_for_errno(errno);
    buffer[length] = '\0';
    // Some writers include the terminator; an empty value is no type at all.
    if (buffer[0] == '\0')
        return B_ENOATTR;
    return B_OK;
}
