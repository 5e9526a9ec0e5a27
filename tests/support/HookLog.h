// Notes the thread each hook of a test node ran on, so a test can check that every hook ran on
// the node's control thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/OS.h"

class HookLog {
public:
    // Called first thing in a hook.
    void Note(const char* hook);
    // Hooks that did not run on thread, and "none" when no hook ran at all.
    std::vector<std::string> NotOn(thread_id thread) const;
    bool Ran(const std::string& hook) const;

private:
    struct Entry {
        std::string hook;
        thread_id thread;
    };
    mutable std::mutex lock;
    std::vector<Entry> entries;  // protected by lock
};
