// The real velmora program as a child process, started with posix_spawn (a fork of a test
// with threads would not be safe under ThreadSanitizer), in an environment of the test's
// choice, its standard error kept in a file to be read while it runs. A child still running
// when the object goes is killed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/support/SupportDefs.h"
#include "tests/support/TempDirectory.h"

class VelmoraProcess {
public:
    // program: the velmora binary. changes to this process's environment, in order:
    // "NAME=value" sets NAME, a bare "NAME" removes it.
    VelmoraProcess(const std::string& program, const std::vector<std::string>& changes);
    ~VelmoraProcess();
    VelmoraProcess(const VelmoraProcess&) = delete;
    VelmoraProcess& operator=(const VelmoraProcess&) = delete;

    status_t Start();
    // Waits until standard error holds text; false when the watchdog ran out first or the
    // program ended without writing it.
    bool WaitForError(const std::string& text);
    status_t Signal(int signal);
    // Waits for the end: the exit code, or 128 + the signal that ended it. -1 when it did
    // not end before the watchdog; it is then killed.
    int Wait();
    // What it wrote to standard error so far.
    std::string Errors() const;

private:
    // Reaps the child once it ended, keeping its exit status.
    bool Running();

    std::string program;
    std::vector<std::string> environment;
    TempDirectory output;
    pid_t child = -1;
    int exitStatus = -1;
};
