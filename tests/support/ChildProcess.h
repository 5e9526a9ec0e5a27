// A program run as a child process of a test, started with posix_spawn (a fork of a test with
// threads would not be safe under ThreadSanitizer), in an environment and directory of the
// test's choice. One of its streams, standard output or standard error, is kept in a file, so
// that it never blocks on a full pipe, and is read while it runs as text or as lines. Its
// standard input is /dev/null or a pipe whose closing asks it to end. Every wait has a
// watchdog; a child still running when the object goes is killed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/support/SupportDefs.h"
#include "tests/support/TempDirectory.h"

class ChildProcess {
public:
    enum class Stream { kOutput, kError };

    struct Options {
        // Changes to the test's environment, in order: "NAME=value" sets NAME, a bare "NAME"
        // removes it.
        std::vector<std::string> environment;
        // Where it runs; empty: where the test runs.
        std::string directory;
        // The stream kept; the other one goes where the test's goes.
        Stream read = Stream::kOutput;
        // A pipe for standard input, closed by Quit; else /dev/null.
        bool inputPipe = false;
        // Long enough for a start and a shut-down under a sanitizer on a busy machine.
        bigtime_t watchdog = 60000000;
    };

    // argv[0] is looked up in PATH when it has no slash.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    status_t Start();

    // Waits until the stream kept holds text; false when the watchdog ran out first or the
    // child ended without writing it.
    bool WaitForText(const std::string& text);
    // What it wrote to the stream kept so far.
    std::string Text() const;

    // Waits until a line for which match holds has come (also one that came before); false
    // when the watchdog ran out first or the child ended without writing one.
    bool WaitForLine(const std::function<bool(const std::string&)>& match);
    // How many lines beginning with start have come so far.
    int32 Count(const std::string& start);
    bool WaitForCount(const std::string& start, int32 count);
    // The whole lines that have come so far.
    const std::vector<std::string>& Lines();

    // Sends the signal; the child may still be running when it returns.
    status_t Signal(int signal);
    // Waits for the end: the exit code, or 128 + the signal that ended it. -1 when it did not
    // end before the watchdog; it is then killed.
    int Wait();
    // Closes its standard input, which asks it to end, and waits as Wait does.
    int Quit();

    pid_t Pid() const { return child; }

private:
    // Reaps the child once it ended, keeping its exit status.
    bool Running();
    // Takes the whole lines written since the last time into lines.
    void ReadLines();
    void Kill();

    std::vector<std::string> argv;
    Options options;
    std::vector<std::string> environment;
    TempDirectory kept;
    pid_t child = -1;
    int input = -1;
    int exitStatus = -1;
    size_t linesRead = 0;
    std::vector<std::string> lines;
};
