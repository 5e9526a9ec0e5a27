/*
 * Builds entry_ref values from given parts, with null taken as empty, or from a path through a
 * temporary BEntry whose InitCheck failure is returned early.
 */
#include "platform/storage/entry_ref.h"

#include "platform/storage/BEntry.h"

entry_ref::entry_ref(const char* directoryPath, const char* leafName)
    : directory(directoryPath != nullptr ? directoryPath : ""),
      name(leafName != nullptr ? leafName : "")
{
}

status_t get_ref_for_path(const char* path, entry_ref* ref)
{
    if (path == nullptr || ref == nullptr)
        return B_BAD_VALUE;
    BEntry entry(path);
    status_t status = entry.InitCheck();
    if (status != B_OK)
        return status;
    return entry.GetRef(ref);
}
