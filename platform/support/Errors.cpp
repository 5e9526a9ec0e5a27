/*
 * Translates status codes into English text and errno values into status codes, each by a linear
 * search through a constant table. The two work in sequence: a failed system call's errno goes
 * through status_for_errno, and the status it gives can later be shown with strerror_status.
 * ENOENT, for instance, becomes B_ENTRY_NOT_FOUND and then "No such file or directory". Both
 * functions have a fallback for values not in their table, so neither can fail, and neither
 * changes any state.
 */
#include "platform/support/Errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// One row of kTexts, pairing a status with the words shown for it.
struct StatusText {
    int32_t status;
    // Points to a string literal, which lives as long as the program; strerror_status hands this
    // pointer out directly.
    const char* text;
};

// Searched from the top, so if two names ever had the same value, the earlier row would win. The
// texts are not unique: B_BAD_THREAD_ID and B_ESRCH both read "No such process", and
// B_UNSUPPORTED, B_EOPNOTSUPP and B_ENOTSUP read the same too. A status therefore cannot be
// recovered from its text. A status without a row here is shown as "Unknown error", so a new code
// needs a row of its own.
constexpr StatusText kTexts[] = {
    {B_OK, "No error"},
    {B_ERROR, "General system error"},
    {B_NO_MEMORY, "Out of memory"},
    {B_IO_ERROR, "I/O error"},
    {B_PERMISSION_DENIED, "Permission denied"},
    {B_BAD_INDEX, "Index not in range for the data set"},
    {B_BAD_TYPE, "Bad argument type passed to function"},
    {B_BAD_VALUE, "Bad argument passed to function"},
    {B_MISMATCHED_VALUES, "Mismatched values passed to function"},
    {B_NAME_NOT_FOUND, "Name not found"},
    {B_NAME_IN_USE, "Name in use"},
    {B_TIMED_OUT, "Operation timed out"},
    {B_INTERRUPTED, "Interrupted system call"},
    {B_WOULD_BLOCK, "Operation would block"},
    {B_CANCELED, "Operation canceled"},
    {B_NO_INIT, "Initialization failed"},
    {B_BUSY, "Device/File/Resource busy"},
    {B_NOT_ALLOWED, "Operation not allowed"},
    {B_BAD_DATA, "Bad data"},
    {B_DONT_DO_THAT, "No, don't do that"},
    {B_BAD_SEM_ID, "Bad semaphore ID"},
    {B_NO_MORE_SEMS, "No more semaphores"},
    {B_BAD_THREAD_ID, "No such process"},
    {B_NO_MORE_THREADS, "No more threads"},
    {B_BAD_THREAD_STATE, "Thread is inappropriate state"},
    {B_BAD_TEAM_ID, "Operation on invalid team"},
    {B_NO_MORE_TEAMS, "No more teams"},
    {B_BAD_PORT_ID, "Bad port ID"},
    {B_NO_MORE_PORTS, "No more ports available"},
    {B_BAD_ADDRESS, "Bad address"},
    {B_BAD_REPLY, "Bad reply"},
    {B_DUPLICATE_REPLY, "Duplicate reply"},
    {B_MESSAGE_TO_SELF, "Can't send message to self"},
    {B_BAD_HANDLER, "Bad handler"},
    {B_ALREADY_RUNNING, "Already running"},
    {B_LAUNCH_FAILED, "Launch failed"},
    {B_UNKNOWN_MIME_TYPE, "Unknown MIME type"},
    {B_NOT_A_MESSAGE, "Data is not a message"},
    {B_STREAM_NOT_FOUND, "Stream not found"},
    {B_SERVER_NOT_FOUND, "Server not found"},
    {B_RESOURCE_NOT_FOUND, "Resource not found"},
    {B_RESOURCE_UNAVAILABLE, "Resource unavailable"},
    {B_BAD_SUBSCRIBER, "Bad subscriber"},
    {B_SUBSCRIBER_NOT_ENTERED, "Subscriber not entered"},
    {B_BUFFER_NOT_AVAILABLE, "Buffer not available"},
    {B_LAST_BUFFER_ERROR, "Last buffer"},
    {B_MEDIA_SYSTEM_FAILURE, "Media system failure"},
    {B_MEDIA_BAD_NODE, "Bad media node"},
    {B_MEDIA_NODE_BUSY, "Media node busy"},
    {B_MEDIA_BAD_FORMAT, "Bad media format"},
    {B_MEDIA_BAD_BUFFER, "Bad buffer"},
    {B_MEDIA_TOO_MANY_NODES, "Too many nodes"},
    {B_MEDIA_TOO_MANY_BUFFERS, "Too many buffers"},
    {B_MEDIA_NODE_ALREADY_EXISTS, "Media node already exists"},
    {B_MEDIA_BUFFER_ALREADY_EXISTS, "Buffer already exists"},
    {B_MEDIA_CANNOT_SEEK, "Cannot seek"},
    {B_MEDIA_CANNOT_CHANGE_RUN_MODE, "Cannot change run mode"},
    {B_MEDIA_APP_ALREADY_REGISTERED, "Application already registered"},
    {B_MEDIA_APP_NOT_REGISTERED, "Application not registered"},
    {B_MEDIA_CANNOT_RECLAIM_BUFFERS, "Cannot reclaim buffers"},
    {B_MEDIA_BUFFERS_NOT_RECLAIMED, "Buffers not reclaimed"},
    {B_MEDIA_TIME_SOURCE_STOPPED, "Time source stopped"},
    {B_MEDIA_TIME_SOURCE_BUSY, "Time source busy"},
    {B_MEDIA_BAD_SOURCE, "Bad source"},
    {B_MEDIA_BAD_DESTINATION, "Bad destination"},
    {B_MEDIA_ALREADY_CONNECTED, "Already connected"},
    {B_MEDIA_NOT_CONNECTED, "Not connected"},
    {B_MEDIA_BAD_CLIP_FORMAT, "Bad clipping format"},
    {B_MEDIA_ADDON_FAILED, "Media add-on failed"},
    {B_MEDIA_ADDON_DISABLED, "Media add-on disabled"},
    {B_MEDIA_CHANGE_IN_PROGRESS, "Change in progress"},
    {B_MEDIA_STALE_CHANGE_COUNT, "Stale change count"},
    {B_MEDIA_ADDON_RESTRICTED, "Media add-on restricted"},
    {B_MEDIA_NO_HANDLER, "No handler"},
    {B_MEDIA_DUPLICATE_FORMAT, "Duplicate format"},
    {B_MEDIA_REALTIME_DISABLED, "Realtime disabled"},
    {B_MEDIA_REALTIME_UNAVAILABLE, "Realtime unavailable"},
    {B_NO_TRANSLATOR, "No translator found"},
    {B_ILLEGAL_DATA, "Illegal data"},
    {B_FILE_ERROR, "Bad file descriptor"},
    {B_FILE_NOT_FOUND, "File not found"},
    {B_FILE_EXISTS, "File or Directory already exists"},
    {B_ENTRY_NOT_FOUND, "No such file or directory"},
    {B_NAME_TOO_LONG, "File or Directory name too long"},
    {B_NOT_A_DIRECTORY, "Not a directory"},
    {B_DIRECTORY_NOT_EMPTY, "Directory not empty"},
    {B_DEVICE_FULL, "No space left on device"},
    {B_READ_ONLY_DEVICE, "Read-only file system"},
    {B_IS_A_DIRECTORY, "Is a directory"},
    {B_NO_MORE_FDS, "Too many open files"},
    {B_CROSS_DEVICE_LINK, "Cross-device link"},
    {B_LINK_LIMIT, "Too many symbolic links"},
    {B_BUSTED_PIPE, "Broken pipe"},
    {B_UNSUPPORTED, "Operation not supported"},
    {B_PARTITION_TOO_SMALL, "Partition too small to contain filesystem"},
    {B_E2BIG, "Argument too big"},
    {B_ECHILD, "No child process"},
    {B_EDEADLK, "Resource deadlock"},
    {B_EFBIG, "File too large"},
    {B_EMLINK, "Too many links"},
    {B_ENFILE, "File table overflow"},
    {B_ENODEV, "No such device"},
    {B_ENOLCK, "No record locks available"},
    {B_ENOSYS, "Function not implemented"},
    {B_ENOTTY, "Not a tty"},
    {B_ENXIO, "Device not accessible"},
    {B_ESPIPE, "Seek not allowed on file descriptor"},
    {B_ESRCH, "No such process"},
    {B_EDOM, "Numerical argument out of range"},
    {B_ERANGE, "Range error"},
    {B_EADDRINUSE, "Address in use"},
    {B_ECONNREFUSED, "Connection refused"},
    {B_EINPROGRESS, "Operation now in progress"},
    {B_EALREADY, "Operation already in progress"},
    {B_EOVERFLOW, "Value too large for defined type"},
    {B_EMSGSIZE, "Message too long"},
    {B_EOPNOTSUPP, "Operation not supported"},
    {B_EBADMSG, "Bad message"},
    {B_ECANCELED, "Operation canceled"},
    {B_EDQUOT, "Disk quota exceeded"},
    {B_ENODATA, "No data available"},
    {B_ENOTSUP, "Operation not supported"},
    {B_ENOATTR, "Attribute not found"},
};

// One row of kErrnoMap, leading from the system's number to the platform's status; there is no
// table for the way back.
struct ErrnoStatus {
    int errnoValue;
    int32_t status;
};

// Several rows do not simply follow the name. EACCES and EPERM both become B_PERMISSION_DENIED, so
// the difference between them is lost. EOPNOTSUPP gives B_ENOTSUP, which also covers ENOTSUP on
// Linux, where the two share one number. ECANCELED gives B_ECANCELED and not B_CANCELED, so code
// that tests for a cancelled operation must know which one it expects. The statuses used here also
// have a row in kTexts, so a translated errno has a text of its own.
constexpr ErrnoStatus kErrnoMap[] = {
    {ENOMEM, B_NO_MEMORY},
    {EIO, B_IO_ERROR},
    {EACCES, B_PERMISSION_DENIED},
    {EPERM, B_PERMISSION_DENIED},
    {EINVAL, B_BAD_VALUE},
    {ETIMEDOUT, B_TIMED_OUT},
    {EINTR, B_INTERRUPTED},
    {EAGAIN, B_WOULD_BLOCK},
    {EBUSY, B_BUSY},
    {EFAULT, B_BAD_ADDRESS},
    {EBADF, B_FILE_ERROR},
    {EEXIST, B_FILE_EXISTS},
    {ENOENT, B_ENTRY_NOT_FOUND},
    {ENAMETOOLONG, B_NAME_TOO_LONG},
    {ENOTDIR, B_NOT_A_DIRECTORY},
    {ENOTEMPTY, B_DIRECTORY_NOT_EMPTY},
    {ENOSPC, B_DEVICE_FULL},
    {EROFS, B_READ_ONLY_DEVICE},
    {EISDIR, B_IS_A_DIRECTORY},
    {EMFILE, B_NO_MORE_FDS},
    {EXDEV, B_CROSS_DEVICE_LINK},
    {ELOOP, B_LINK_LIMIT},
    {EPIPE, B_BUSTED_PIPE},
    {E2BIG, B_E2BIG},
    {ECHILD, B_ECHILD},
    {EDEADLK, B_EDEADLK},
    {EFBIG, B_EFBIG},
    {EMLINK, B_EMLINK},
    {ENFILE, B_ENFILE},
    {ENODEV, B_ENODEV},
    {ENOLCK, B_ENOLCK},
    {ENOSYS, B_ENOSYS},
    {ENOTTY, B_ENOTTY},
    {ENXIO, B_ENXIO},
    {ESPIPE, B_ESPIPE},
    {ESRCH, B_ESRCH},
    {EDOM, B_EDOM},
    {ERANGE, B_ERANGE},
    {EADDRINUSE, B_EADDRINUSE},
    {ECONNREFUSED, B_ECONNREFUSED},
    {EINPROGRESS, B_EINPROGRESS},
    {EALREADY, B_EALREADY},
    {EOVERFLOW, B_EOVERFLOW},
    {EMSGSIZE, B_EMSGSIZE},
    {EOPNOTSUPP, B_ENOTSUP},
    {EBADMSG, B_EBADMSG},
    {ECANCELED, B_ECANCELED},
    {EDQUOT, B_EDQUOT},
    {ENODATA, B_ENOATTR},  // what Linux's xattr calls give for a missing attribute
};

}  // namespace

// The result is a constant string that the caller must not free and may keep without copying.
// Unlike the buffer strerror may use, it is not overwritten by a later call.
const char* strerror_status(int32_t status)
{
    // The table is short and not sorted by value, so rows can be added anywhere without breaking
    // the search.
    for (const StatusText& entry : kTexts) {
        if (entry.status == status)
            return entry.text;
    }
    // Positive values are not errors of the platform; give a fixed text rather than a number.
    return "Unknown error";
}

// Takes the value as an argument and does not read errno itself. Callers should pass errno
// straight after the failed call, as ensure_directory does, because other library calls in between
// may change it.
int32_t status_for_errno(int errnoValue)
{
    // Zero has no row in the table and would otherwise end up as B_ERROR, turning success into a
    // failure.
    if (errnoValue == 0)
        return B_OK;
    for (const ErrnoStatus& entry : kErrnoMap) {
        if (entry.errnoValue == errnoValue)
            return entry.status;
    }
    // An errno without a row still counts as a failure, but its number is lost. A caller that
    // needs to tell such a case apart must look at errno itself or add a row.
    return B_ERROR;
}
