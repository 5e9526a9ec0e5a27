// Runs a piece of a test in a forked child that first gives something up (root's rights, room
// on disk), so that a permission or disk-full fault can be tested as root without the limit
// ever touching the test process itself.
#pragma once

#include <functional>

#include "platform/support/SupportDefs.h"

class RestrictedChild {
public:
    // restrict runs first in the child; body runs only when it succeeded. Gives body's
    // result, B_NOT_ALLOWED when restrict failed, B_ERROR when the child could not run.
    static int32 Run(const std::function<bool()>& restrict, const std::function<int32()>& body);

    // Root becomes nobody (root ignores permissions); anyone else already is an ordinary user.
    static bool Unprivileged();
    // Files may grow to bytes at most; a write past that fails with EFBIG instead of
    // killing the process.
    static bool FileSizeLimit(int64 bytes);

    RestrictedChild() = delete;
};
