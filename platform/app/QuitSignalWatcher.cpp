/*
 * Carries quit signals out of the handler through a pipe: Handle writes one byte, and the Watch
 * thread reads it, cancels alerts and posts the quit request. The pipe and the signal count are
 * globals because a signal handler is given no object pointer, so one watcher at a time can exist.
 */
#include "platform/app/QuitSignalWatcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/app/AppDefs.h"
#include "platform/app/BLooper.h"
#include "platform/interface/DisplayServer.h"

namespace {

int pipeFds[2] = {-1, -1};
std::atomic<int> signalsSeen{0};
constexpr char kQuit = 'q';
constexpr char kStop = 's';

}  // namespace

QuitSignalWatcher::QuitSignalWatcher(BLooper* app) : application(app)
{
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    signalsSeen.store(0);
    struct sigaction action {};
    action.sa_handler = Handle;
    sigemptyset(&action.sa_mask);
    // The pipe must be open before the handlers go in, as Handle writes to it.
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    sigaction(SIGHUP, &action, &oldHup);
    thread = spawn_thread(Watch, "quit signals", B_NORMAL_PRIORITY, this);
    if (thread >= 0)
        resume_thread(thread);
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    if (pipeFds[1] < 0)
        return;
    // The old handlers come back before the pipe closes, and the thread is waited for before its
    // read end goes away.
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    char stop = kStop;
    while (write(pipeFds[1], &stop, 1) < 0 && errno == EINTR) {
    }
    if (thread >= 0)
        wait_for_thread(thread, nullptr);
    close(pipeFds[0]);
    close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void QuitSignalWatcher::Handle(int signal)
{
    if (signalsSeen.fetch_add(1) > 0) {
        // The user insists: leave at once, as without us.
        ::signal(signal, SIG_DFL);
        // The signal is blocked while its handler runs, so the default action takes effect when
        // Handle returns.
        raise(signal);
        return;
    }
    // write may change errno, which the interrupted code could be about to read.
    int saved = errno;
    char quit = kQuit;
    [[maybe_unused]] ssize_t written = write(pipeFds[1], &quit, 1);
    errno = saved;
}

status_t QuitSignalWatcher::Watch(void* data)
{
    auto* watcher = static_cast<QuitSignalWatcher*>(data);
    for (;;) {
        char byte;
        ssize_t got = read(pipeFds[0], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || byte == kStop)
            return B_OK;
        // First, since a full queue behind a blocked application thread would hold the post.
        DisplayServer::Current()->CancelAlerts();
        watcher->application->PostMessage(B_QUIT_REQUESTED);
    }
}
