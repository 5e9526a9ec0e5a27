/*
 * Forks a child that restricts itself, runs the body and sends its int32 result back through a
 * pipe, which the parent reads before reaping the child.
 */
#include "tests/support/RestrictedChild.h"

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace {

constexpr uid_t kNobody = 65534;

}  // namespace

int32 RestrictedChild::Run(const std::function<bool()>& restrict,
                           const std::function<int32()>& body)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return B_ERROR;
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        int32 result = restrict() ? body() : B_NOT_ALLOWED;
        ssize_t ignored = write(pipeFds[1], &result, sizeof(result));
        (void)ignored;
        // Leaves without running the exit handlers and stream flushes inherited from the test
        // process.
        _exit(0);
    }
    // With our copy of the write end closed, read ends if the child dies without answering.
    close(pipeFds[1]);
    int32 result = B_ERROR;
    if (child < 0 || read(pipeFds[0], &result, sizeof(result)) != sizeof(result))
        result = B_ERROR;
    close(pipeFds[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return result;
}

bool RestrictedChild::Unprivileged()
{
    if (geteuid() != 0)
        return true;
    // The user id goes last, since changing groups needs root.
    return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

bool RestrictedChild::FileSizeLimit(int64 bytes)
{
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}
