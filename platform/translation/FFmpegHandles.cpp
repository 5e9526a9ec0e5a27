#include "platform/translation/FFmpegHandles.h"

extern "C" {
#include <libavutil/error.h>
}

status_t StatusForAVError(int error)
{
    if (error >= 0)
        return B_OK;
    // AVERROR(e) is -e; FFmpeg's own codes are tags far below any errno.
    if (error > -4096)
        return status_for_errno(-error);
    return B_ERROR;
}
