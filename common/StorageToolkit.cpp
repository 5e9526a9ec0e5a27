#include "common/StorageToolkit.h"

#include "platform/app/BMessage.h"
#include "platform/storage/BDirectory.h"
#include "platform/storage/BFile.h"
#include "platform/storage/BNodeInfo.h"
#include "platform/storage/BPath.h"
#include "platform/storage/FindDirectory.h"

status_t StorageToolkit::SaveMessage(const char* directory, const char* name, BMessage* message,
                                     const char* type)
{
    if (message == nullptr)
        return B_BAD_VALUE;
    BDirectory dir(directory);
    if (dir.InitCheck() != B_OK)
        return -1;
    BFile file(&dir, name, B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
    if (file.InitCheck() != B_OK)
        return -1;
    message->Flatten(&file);
    if (type != nullptr)
        return SetFileType(&file, type);
    return B_OK;
}

status_t StorageToolkit::LoadMessage(const char* directory, const char* name, BMessage* message)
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
    message->Unflatten(&file);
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
