// Sets the process umask for one scope, so created modes are predictable.
#pragma once

#include <sys/stat.h>

class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : fOld(umask(mask)) {}
    ~UmaskScope() { umask(fOld); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t fOld;
};
