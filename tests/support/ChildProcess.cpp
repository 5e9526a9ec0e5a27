/*
 * Starts a program with one output stream sent to a file, then learns about it by polling that
 * file and the process. The constructor only prepares the arguments and environment; Start spawns
 * the child, and the waits poll until a match comes, the child ends or time runs out. Running
 * notices a normal end, reaps the child and keeps the status that Wait and Quit return. Nothing
 * here is locked, so one thread at a time may use an object.
 */
#include "tests/support/ChildProcess.h"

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

std::string NameOf(const std::string& entry)
{
    // Without a '=', find gives npos and the whole entry is the name, which is how a bare NAME
    // matches.
    return entry.substr(0, entry.find('='));
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments)
    : ChildProcess(arguments, Options())
{
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const Options& chosen)
    : argv(arguments), options(chosen), kept("child-process")
{
    for (char** entry = environ; *entry != nullptr; entry++)
        environment.emplace_back(*entry);
    // In order: a later change of a name wins.
    for (const std::string& change : options.environment) {
        // Old entries go first, so "A=1" then "A=2" leaves only "A=2", and a bare "A" after them
        // leaves none.
        std::string name = NameOf(change);
        std::erase_if(environment, [&](const std::string& entry) { return NameOf(entry) == name; });
        if (change.find('=') != std::string::npos)
            environment.push_back(change);
    }
}

ChildProcess::~ChildProcess()
{
    Kill();
    if (input >= 0)
        close(input);
}

status_t ChildProcess::Start()
{
    if (argv.empty() || child > 0)
        return B_BAD_VALUE;
    int in[2] = {-1, -1};
    // Close-on-exec keeps the write end out of the child, which would otherwise hold its own input
    // open and never see its end. The copy made by dup2 stays open.
    if (options.inputPipe && pipe2(in, O_CLOEXEC) != 0)
        return status_for_errno(errno);
    std::string text = kept.File("stream");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.inputPipe)
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(
        &actions, options.read == Stream::kOutput ? STDOUT_FILENO : STDERR_FILENO, text.c_str(),
        O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!options.directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
    // The spawn call takes non-const pointers, so args points into this copy, which must not be
    // resized afterwards.
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (std::string& word : words)
        args.push_back(word.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // The test's own handling of signals is not the child's.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    int result = posix_spawnp(&child, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (options.inputPipe) {
        close(in[0]);
        input = in[1];
    }
    // posix_spawnp returns the error number instead of setting errno, and child may hold anything
    // after a failure.
    if (result != 0) {
        child = -1;
        return status_for_errno(result);
    }
    return B_OK;
}

bool ChildProcess::WaitForText(const std::string& text)
{
    auto written = [&] { return Text().find(text) != std::string::npos; };
    Watchdog::WaitUntil([&] { return written() || !Running(); }, options.watchdog);
    // Looked at again because the child may write the text and end between the two tests in the
    // wait.
    return written();
}

std::string ChildProcess::Text() const
{
    std::ifstream in(kept.File("stream"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ChildProcess::WaitForLine(const std::function<bool(const std::string&)>& match)
{
    auto came = [&] {
        // Every kept line is tried again at each poll, so match may see the same line many times.
        ReadLines();
        for (const std::string& line : lines) {
            if (match(line))
                return true;
        }
        return false;
    };
    // What it wrote before it ended is read once more after.
    Watchdog::WaitUntil([&] { return came() || !Running(); }, options.watchdog);
    return came();
}

int32 ChildProcess::Count(const std::string& start)
{
    ReadLines();
    int32 count = 0;
    // A backward search from position 0 can match only there, which makes this a prefix test.
    for (const std::string& line : lines)
        count += line.rfind(start, 0) == 0 ? 1 : 0;
    return count;
}

bool ChildProcess::WaitForCount(const std::string& start, int32 count)
{
    Watchdog::WaitUntil([&] { return Count(start) >= count || !Running(); }, options.watchdog);
    return Count(start) >= count;
}

const std::vector<std::string>& ChildProcess::Lines()
{
    ReadLines();
    return lines;
}

void ChildProcess::ReadLines()
{
    std::string text = Text();
    size_t end;
    // For "ab\ncd", "ab" is taken and linesRead becomes 3; "cd" stays until its newline arrives.
    while ((end = text.find('\n', linesRead)) != std::string::npos) {
        lines.push_back(text.substr(linesRead, end - linesRead));
        linesRead = end + 1;
    }
}

bool ChildProcess::Running()
{
    int status = 0;
    if (child <= 0 || waitpid(child, &status, WNOHANG) != child)
        return child > 0;
    // A reaped pid can be reused by the system, so it is forgotten before Signal or Kill could
    // reach another process.
    child = -1;
    // An exit with code 3 gives 3; an end by SIGKILL, signal 9, gives 137.
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

status_t ChildProcess::Signal(int signal)
{
    if (child <= 0)
        return B_BAD_VALUE;
    return kill(child, signal) == 0 ? B_OK : status_for_errno(errno);
}

int ChildProcess::Wait()
{
    // A child that never started counts as not running, so the initial -1 is returned at once.
    if (!Watchdog::WaitUntil([&] { return !Running(); }, options.watchdog)) {
        Kill();
        return -1;
    }
    return exitStatus;
}

int ChildProcess::Quit()
{
    if (input >= 0)
        close(input);
    // Keeps a second Quit or the destructor from closing a descriptor number that may since have
    // been reused.
    input = -1;
    return Wait();
}

void ChildProcess::Kill()
{
    if (child > 0) {
        kill(child, SIGKILL);
        // Reaps the killed child so that no zombie remains; exitStatus is left as it was.
        waitpid(child, nullptr, 0);
        child = -1;
    }
}
