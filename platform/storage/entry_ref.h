// A reference to an entry by its directory and name; the entry itself need not exist.
#pragma once

#include <string>

#include "platform/support/SupportDefs.h"

struct entry_ref {
    entry_ref() = default;
    entry_ref(const char* directoryPath, const char* leafName);

    // Absolute, normalised path of the parent directory; empty for an unset ref.
    std::string directory;
    // The leaf; empty only for the root directory, which has no parent.
    std::string name;

    bool operator==(const entry_ref& other) const = default;
};

// Gives the ref of the entry at path (relative paths start at the current directory). The parent
// directory must exist; the entry need not. Symlinks are resolved in the parent part only.
status_t get_ref_for_path(const char* path, entry_ref* ref);
