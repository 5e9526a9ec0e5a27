// Turns SIGINT and SIGTERM into B_QUIT_REQUESTED for the application, so Ctrl+C in a terminal
// gives the ordinary shut-down. The signal handler only writes a byte to a pipe; a thread of
// its own posts the message. A second signal while a quit is under way ends the process.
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
};
