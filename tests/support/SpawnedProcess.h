// A program run as a process of its own for a test, started with posix_spawn (a test program
// has threads, so it never forks): its standard input, whose closing asks it to end, and its
// standard output, read as lines. Every wait has a watchdog. A process still running when the
// object goes is killed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/support/SupportDefs.h"

class SpawnedProcess {
public:
    SpawnedProcess() = default;
    ~SpawnedProcess();

    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    // Runs argv (looked up in PATH when it has no slash) with the environment of the test
    // and the "NAME=value" entries of extraEnvironment over it. False when it did not start.
    bool Start(const std::vector<std::string>& argv,
               const std::vector<std::string>& extraEnvironment = {});

    // Waits until a line for which match holds has come (also one that came before).
    bool WaitForLine(const std::function<bool(const std::string&)>& match);
    // How many lines beginning with start have come so far, reading what is there.
    int32 Count(const std::string& start);
    bool WaitForCount(const std::string& start, int32 count);
    const std::vector<std::string>& Lines() const { return lines; }

    // Closes its standard input and waits for it to end; gives its wait status.
    int Quit();
    // Sends it the signal and waits for it to end; gives its wait status.
    int Signal(int signal);

    pid_t Pid() const { return pid; }

private:
    bool ReadMore(int timeoutMs);
    int Reap();

    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::string partial;
    std::vector<std::string> lines;
};
