// Well-known directories of the user and the system, after the XDG base directory conventions.
#pragma once

#include <sys/types.h>

#include "platform/support/SupportDefs.h"

class BPath;

enum directory_which {
    B_USER_DIRECTORY = 3000,    // $HOME
    B_USER_SETTINGS_DIRECTORY,  // $XDG_CONFIG_HOME, else $HOME/.config
    B_USER_CACHE_DIRECTORY,     // $XDG_CACHE_HOME, else $HOME/.cache
    B_USER_DATA_DIRECTORY,      // $XDG_DATA_HOME, else $HOME/.local/share
    B_SYSTEM_TEMP_DIRECTORY,    // $TMPDIR, else /tmp
};

// Environment values count only when set, non-empty and absolute: a relative one would depend
// on the current directory. B_ENTRY_NOT_FOUND when no usable value is left. The directory is
// created (mode 0700, as the XDG conventions ask) only when create is true.
status_t find_directory(directory_which which, BPath* path, bool create = false);

// Creates path and every missing directory above it with mode (less the umask). An existing
// directory is success; a non-directory in the way gives B_NOT_A_DIRECTORY above the last
// component and B_FILE_EXISTS at it.
status_t create_directory(const char* path, mode_t mode);
