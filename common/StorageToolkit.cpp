#include "common/StorageToolkit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/app/BMessage.h"
#include "platform/storage/BDirectory.h"
#include "platform/storage/BEntry.h"
#include "platform/storage/BFile.h"
#include "platform/storage/BNodeInfo.h"
#include "platform/storage/BPath.h"
#include "platform/storage/FindDirectory.h"

// The temporary file goes away on every failure, so a failed save leaves nothing behind.
static status_t Abandon(BEntry* temporary, status_t status)
{
    temporary->Remove();
    return status;
}

// A name beside the target that no other save uses at the same time; a leftover of a crashed
// process with the same name is skipped. *entry names the file once it is created.
static status_t CreateTemporary(BDirectory* dir, const char* leaf, BFile* file, BEntry* entry)
{
    static std::atomic<uint32> serial{0};
    std::string stem = std::string(".") + std::string(leaf).substr(0, 200) + "."
                       + std::to_string(getpid()) + "-";
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string name = stem + std::to_string(serial.fetch_add(1));
        status_t status = entry->SetTo(dir, name.c_str());
        if (status != B_OK)
            return status;
        status = file->SetTo(dir, name.c_str(), B_READ_WRITE | B_FAIL_IF_EXISTS);
        if (status != B_FILE_EXISTS)
            return status;
    }
    return B_FILE_EXISTS;
}

status_t StorageToolkit::SaveMessage(const char* directory, const char* name, BMessage* message,
                                     const char* type)
{
    if (message == nullptr)
        return B_BAD_VALUE;
    BDirectory dir(directory);
    if (dir.InitCheck() != B_OK)
        return -1;
    // A settings file that is a link keeps being one: the file it names is replaced.
    BEntry target(&dir, name, true);
    BDirectory targetDir;
    char leaf[B_FILE_NAME_LENGTH];
    if (target.InitCheck() != B_OK || target.GetParent(&targetDir) != B_OK
        || target.GetName(leaf) != B_OK)
        return -1;

    // An old file this save may not write (or a directory in its place) stays as it is.
    struct stat old = {};
    if (target.Exists()) {
        BFile current(&target, B_READ_WRITE);
        if (current.InitCheck() != B_OK || current.GetStat(&old) != B_OK)
            return -1;
    }

    // The new contents go to a file of their own, on disk before they take the old file's
    // name, so a failure at any point leaves the old file whole.
    BFile file;
    BEntry temporary;
    if (CreateTemporary(&targetDir, leaf, &file, &temporary) != B_OK)
        return -1;
    if (old.st_mode != 0)
        fchmod(file.FileDescriptor(), old.st_mode & 0777);
    status_t status = message->Flatten(&file);
    if (status != B_OK)
        return Abandon(&temporary, status);
    // A missing type is reported, but the contents are sound and still replace the old ones.
    status_t typeStatus = type != nullptr ? SetFileType(&file, type) : B_OK;
    if (fsync(file.FileDescriptor()) != 0)
        return Abandon(&temporary, status_for_errno(errno));
    status = temporary.Rename(leaf, true);
    if (status != B_OK)
        return Abandon(&temporary, status);
    // The new file is in place; making its name durable too is all that is left, and a
    // failure there has nothing to roll back.
    fsync(targetDir.FileDescriptor());
    return typeStatus;
}

status_t StorageToolkit::LoadMessage(const char* directory, const char* name, BMessage* message,
                                     status_t* contents)
{
    if (message == nullptr)
        return B_BAD_VALUE;
    BDirectory dir(directory);
    if (dir.InitCheck() != B_OK)
        return -1;
    BFile file(&dir, name, B_READ_ONLY);
    if (file.InitCheck() != B_OK)
        return -1;
    message->MakeEmpty();
    status_t read = message->Unflatten(&file);
    if (contents != nullptr)
        *contents = read;
    return B_OK;
}

status_t StorageToolkit::CreatePath(const char* path)
{
    BPath filePath;
    if (filePath.SetTo(path) != B_OK)
        return -1;
    BPath parent;
    if (filePath.GetParent(&parent) != B_OK)
        return -1;
    status_t status = create_directory(parent.Path(), 0777);
    if (status != B_OK && status != B_FILE_EXISTS)
        return -1;
    BDirectory dir(parent.Path());
    if (dir.InitCheck() != B_OK)
        return -1;
    BFile file;
    status = dir.CreateFile(filePath.Leaf(), &file, true);
    return status == B_OK || status == B_FILE_EXISTS ? B_OK : -1;
}

status_t StorageToolkit::SetFileType(BFile* file, const char* type)
{
    if (file == nullptr || type == nullptr)
        return -1;
    BNodeInfo info(file);
    return info.SetType(type);
}
