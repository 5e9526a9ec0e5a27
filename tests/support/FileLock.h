// Whether a file's lock (flock) is held, as a recording holds its ring file: asked from the
// test's own process, with a descriptor of its own, so that any holder is another one.
#pragma once

#include <string>

class FileLock {
public:
    // True when some process holds the file's lock; false also when there is no such file.
    static bool Held(const std::string& path);

    FileLock() = delete;
};
