// Files may grow to bytes at most while it lives, in the whole test process (the soft limit
// only, so it can be lifted again); a write past that fails with EFBIG instead of ending the
// process. The limit is set in the test's own process, as a forked child would not run the
// threads that write (ThreadSanitizer does not allow fork with threads).
#pragma once

#include <sys/resource.h>

#include <csignal>

#include "platform/support/SupportDefs.h"

class FileSizeLimit {
public:
    explicit FileSizeLimit(int64 bytes)
    {
        oldHandler = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit limit = old;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool Set() const { return set; }
    // Lifts the limit again before the end of the scope.
    void Lift() { setrlimit(RLIMIT_FSIZE, &old); }

private:
    struct rlimit old = {};
    void (*oldHandler)(int) = SIG_DFL;
    bool set = false;
};
