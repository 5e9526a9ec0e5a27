// The file type of a node, kept in its user.mime_type extended attribute, the name the
// freedesktop.org tools read.
#pragma once

#include "platform/support/SupportDefs.h"

class BNode;

class BNodeInfo {
public:
    BNodeInfo() = default;
    // The node is not owned and must outlive this object.
    explicit BNodeInfo(BNode* node);

    status_t SetTo(BNode* node);
    status_t InitCheck() const { return fStatus; }

    // type must be non-empty and shorter than B_MIME_TYPE_LENGTH, else B_BAD_VALUE. On a file
    // system without extended attributes this gives B_ENOTSUP and changes nothing: the file
    // itself is intact, so a caller may report the missing type or carry on without it.
    status_t SetType(const char* type);
    // buffer must hold B_MIME_TYPE_LENGTH bytes. B_ENOATTR when the node has no type.
    status_t GetType(char* buffer) const;

private:
    BNode* fNode = nullptr;
    status_t fStatus = B_NO_INIT;
};
