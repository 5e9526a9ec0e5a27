// Limits, open modes and node flags of the storage classes.
#pragma once

#include "platform/support/SupportDefs.h"

// Buffers given to GetName and GetType are assumed to hold these many bytes.
constexpr int32 B_FILE_NAME_LENGTH = 256;
constexpr int32 B_PATH_NAME_LENGTH = 1024;
constexpr int32 B_MIME_TYPE_LENGTH = 256;

// BFile open modes. The access values equal Linux's O_RDONLY, O_WRONLY and O_RDWR.
enum : uint32 {
    B_READ_ONLY = 0x0000,
    B_WRITE_ONLY = 0x0001,
    B_READ_WRITE = 0x0002,
    B_ACCESS_MODE_MASK = 0x0003,
    B_FAIL_IF_EXISTS = 0x0100,
    B_CREATE_FILE = 0x0200,
    B_ERASE_FILE = 0x0400,
    B_OPEN_AT_END = 0x0800,
};

// The kinds of node BDirectory::Contains accepts.
enum : int32 {
    B_FILE_NODE = 0x01,
    B_SYMLINK_NODE = 0x02,
    B_DIRECTORY_NODE = 0x04,
    B_ANY_NODE = 0x07,
};
