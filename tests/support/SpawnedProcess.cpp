/*
 * Start connects two pipes to a new process and keeps the write end of its input and the read end
 * of its output. The waiting calls all draw on ReadMore, which turns the bytes that have come into
 * finished lines; those stay in lines, so a later call sees earlier output too. Quit and Signal
 * end in Reap, which collects the exit and resets pid, so a process is not signalled once it has
 * been collected.
 */
#include "tests/support/SpawnedProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "platform/kernel/OS.h"
#include "tests/support/Watchdog.h"

SpawnedProcess::~SpawnedProcess()
{
    if (pid > 0)
        Signal(SIGKILL);
    if (input >= 0)
        close(input);
    if (output >= 0)
        close(output);
}

bool SpawnedProcess::Start(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extraEnvironment)
{
    int in[2];
    int out[2];
    if (argv.empty() || pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    // posix_spawnp takes pointers to writable strings, so args points into this copy, which has to
    // outlive the call.
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (std::string& word : words)
        args.push_back(word.data());
    args.push_back(nullptr);
    std::vector<std::string> settings = extraEnvironment;
    std::vector<char*> environment;
    for (std::string& entry : settings)
        environment.push_back(entry.data());
    for (char** entry = environ; *entry != nullptr; entry++) {
        const char* equals = strchr(*entry, '=');
        size_t nameLength = equals != nullptr ? static_cast<size_t>(equals - *entry) : 0;
        bool replaced = false;
        // The comparison takes in the '=': for "PATH=/bin" nameLength is 4 and five characters are
        // compared, so an extra "PATH=/x" replaces it and "PATHS=/x" does not.
        for (const std::string& extra : extraEnvironment)
            replaced = replaced || extra.compare(0, nameLength + 1, *entry, nameLength + 1) == 0;
        if (!replaced)
            environment.push_back(*entry);
    }
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 0 lacks the close-on-exec flag, so it alone survives into the
    // program.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    // With the child's ends closed here, end of file on output can come once the child has gone.
    close(in[0]);
    close(out[1]);
    input = in[1];
    output = out[0];
    if (started != 0)
        pid = -1;
    return started == 0;
}

bool SpawnedProcess::WaitForLine(const std::function<bool(const std::string&)>& match)
{
    bigtime_t deadline = system_time() + Watchdog::kTimeout;
    while (true) {
        for (const std::string& line : lines) {
            if (match(line))
                return true;
        }
        bigtime_t left = deadline - system_time();
        // The deadline is in microseconds and poll takes milliseconds: 2500 left gives 2, and
        // below 1000 it polls without waiting. End of output also ends the wait with false.
        if (left <= 0 || !ReadMore(static_cast<int>(left / 1000)))
            return false;
    }
}

int32 SpawnedProcess::Count(const std::string& start)
{
    while (ReadMore(0)) {
    }
    int32 count = 0;
    for (const std::string& line : lines)
        count += line.rfind(start, 0) == 0 ? 1 : 0;
    return count;
}

bool SpawnedProcess::WaitForCount(const std::string& start, int32 count)
{
    return Watchdog::WaitUntil([&] { return Count(start) >= count; });
}

int SpawnedProcess::Quit()
{
    if (input >= 0)
        close(input);
    input = -1;
    return Reap();
}

int SpawnedProcess::Signal(int signal)
{
    if (pid > 0)
        kill(pid, signal);
    return Reap();
}

bool SpawnedProcess::ReadMore(int timeoutMs)
{
    if (output < 0)
        return false;
    struct pollfd ready = {output, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) <= 0)
        return false;
    char bytes[4096];
    ssize_t got = read(output, bytes, sizeof(bytes));
    if (got <= 0)
        return false;
    partial.append(bytes, static_cast<size_t>(got));
    size_t end;
    // A read may stop inside a line: "ab\ncd" adds "ab" to lines and keeps "cd" in partial for the
    // next read.
    while ((end = partial.find('\n')) != std::string::npos) {
        lines.push_back(partial.substr(0, end));
        partial.erase(0, end + 1);
    }
    return true;
}

int SpawnedProcess::Reap()
{
    // Stays -1 when there is no process to wait for.
    int status = -1;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        pid = -1;
    return status;
}
