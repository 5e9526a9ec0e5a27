/*
 * Spawns a program and follows it through child, which holds the pid until the process is reaped
 * and is -1 otherwise. The constructor edits a copy of this process's environment, which Start
 * hands to the new process while sending its standard error to a file that Errors reads afresh on
 * each call. WaitForError and Wait poll Running, which reaps an ended child and stores its
 * exitStatus.
 */
#include "tests/support/VelmoraProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>

#include "tests/support/Watchdog.h"

extern char** environ;

namespace {

// Long enough for a start and a shut-down under a sanitizer on a busy machine.
constexpr bigtime_t kProcessWatchdog = 60000000;

std::string NameOf(const std::string& entry)
{
    // Without a '=' find gives npos and the whole entry is the name, so "HOME" and "HOME=/x"
    // compare equal.
    return entry.substr(0, entry.find('='));
}

}  // namespace

VelmoraProcess::VelmoraProcess(const std::string& programPath,
                               const std::vector<std::string>& changes)
    : program(programPath), output("velmora-process")
{
    for (char** entry = environ; *entry != nullptr; entry++)
        environment.emplace_back(*entry);
    // In order: a later change of a name wins.
    for (const std::string& change : changes) {
        std::string name = NameOf(change);
        // The old entry goes for both kinds of change, so setting a name never leaves a duplicate;
        // "A=1" followed by "A" ends with no A.
        std::erase_if(environment, [&](const std::string& entry) { return NameOf(entry) == name; });
        if (change.find('=') != std::string::npos)
            environment.push_back(change);
    }
}

VelmoraProcess::~VelmoraProcess()
{
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

status_t VelmoraProcess::Start()
{
    std::string errors = output.File("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
    std::vector<char*> envp;
    // envp points into the strings of environment, which must stay unchanged until posix_spawn
    // returns.
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // The test's own handling of signals is not the program's.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Without these flags posix_spawn ignores the mask and the defaults set above, and the child
    // would inherit signals blocked or ignored here.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    int result = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(),
                             envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        // The pid is unspecified after a failed spawn; -1 keeps the destructor and Signal from
        // killing some other process.
        child = -1;
        return status_for_errno(result);
    }
    return B_OK;
}

bool VelmoraProcess::WaitForError(const std::string& text)
{
    auto written = [&] { return Errors().find(text) != std::string::npos; };
    Watchdog::WaitUntil([&] { return written() || !Running(); }, kProcessWatchdog);
    // Read again because the program may write the text and end between the two checks of one
    // poll.
    return written();
}

bool VelmoraProcess::Running()
{
    int status = 0;
    if (child <= 0 || waitpid(child, &status, WNOHANG) != child)
        return child > 0;
    // Once reaped, the pid may be given to another process, so it is forgotten at once.
    child = -1;
    // An exit code of 3 stays 3; an end by SIGTERM, signal 15, gives 143.
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

status_t VelmoraProcess::Signal(int signal)
{
    if (child <= 0)
        return B_BAD_VALUE;
    return kill(child, signal) == 0 ? B_OK : status_for_errno(errno);
}

int VelmoraProcess::Wait()
{
    if (!Watchdog::WaitUntil([&] { return !Running(); }, kProcessWatchdog)) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        child = -1;
        return -1;
    }
    return exitStatus;
}

std::string VelmoraProcess::Errors() const
{
    std::ifstream in(output.File("stderr"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
