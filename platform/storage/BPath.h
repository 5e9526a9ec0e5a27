// A path name held as text. Without normalisation the text is kept as given (trailing slashes
// dropped so Leaf names the last component); a relative path is relative to the current
// directory at the time it is used.
#pragma once

#include <string>

#include "platform/support/SupportDefs.h"

struct entry_ref;

class BPath {
public:
    BPath() = default;
    BPath(const char* dir, const char* leaf = nullptr, bool normalize = false);
    explicit BPath(const entry_ref* ref);

    // Normalising makes the path absolute, removes "." and duplicate slashes, resolves ".."
    // and resolves symlinks in the part that exists. The leaf is kept as named, so a
    // symlink leaf still names the link; a leaf or parent that does not exist is fine.
    // leaf must be relative. On failure the path is unset and the status returned.
    status_t SetTo(const char* path, const char* leaf = nullptr, bool normalize = false);
    status_t SetTo(const entry_ref* ref);
    // Adds a relative path below this one; on failure this path is left unchanged.
    status_t Append(const char* path, bool normalize = false);
    void Unset();

    status_t InitCheck() const { return fStatus; }
    // Null while uninitialised.
    const char* Path() const;
    // The last component; "" for the root; null while uninitialised.
    const char* Leaf() const;
    // B_ENTRY_NOT_FOUND for the root, which has no parent.
    status_t GetParent(BPath* parent) const;

    bool operator==(const BPath& other) const;
    bool operator!=(const BPath& other) const { return !(*this == other); }
    bool operator==(const char* path) const;
    bool operator!=(const char* path) const { return !(*this == path); }

private:
    std::string fPath;
    status_t fStatus = B_NO_INIT;
};
