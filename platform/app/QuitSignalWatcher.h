// Turns SIGINT, SIGTERM and SIGHUP into B_QUIT_REQUESTED for the application, so Ctrl+C, a
// closed terminal or a session's end give the ordinary shut-down, settings saved. An alert
// that blocks the application thread is cancelled first, or the request would wait behind it.
// The signal handler only writes a byte to a pipe; a thread of its own does the rest. A second
// signal while a quit is under way ends the process.
#pragma once

#include <csignal>

#include "platform/kernel/OS.h"

class BLooper;

class QuitSignalWatcher {
public:
    explicit QuitSignalWatcher(BLooper* application);
    ~QuitSignalWatcher();

    QuitSignalWatcher(const QuitSignalWatcher&) = delete;
    QuitSignalWatcher& operator=(const QuitSignalWatcher&) = delete;

private:
    static status_t Watch(void* data);
    static void Handle(int signal);

    BLooper* application;
    thread_id thread = -1;
    struct sigaction oldInt {};
    struct sigaction oldTerm {};
    struct sigaction oldHup {};
};
