// A fresh directory for one test, under $TMPDIR (when it is an absolute path) or /tmp, with its
// path resolved so that it compares equal to normalised paths. It is removed with everything
// in it when it goes, read-only directories a test left behind included. A directory that
// cannot be made fails the test, and then every path it gives is empty, so nothing is written
// anywhere else.
#pragma once

#include <string>

class TempDirectory {
public:
    // prefix starts the directory's name.
    explicit TempDirectory(const char* prefix = "velmora");
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    bool Exists() const { return !path.empty(); }
    const char* Path() const { return path.c_str(); }
    std::string File(const std::string& name) const;

    // Removes the directory now; false with the reason in *error when something is left.
    bool Remove(std::string* error = nullptr);

private:
    std::string path;
};
