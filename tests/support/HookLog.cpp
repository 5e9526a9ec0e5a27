/*
 * Collects hook names with the threads they ran on, under one lock, for the test to query.
 */
#include "tests/support/HookLog.h"

void HookLog::Note(const char* hook)
{
    std::lock_guard<std::mutex> guard(lock);
    // The thread is the caller's own, so a hook must call this itself.
    entries.push_back({hook, find_thread(nullptr)});
}

std::vector<std::string> HookLog::NotOn(thread_id thread) const
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> wrong;
    for (const Entry& entry : entries) {
        if (entry.thread != thread)
            wrong.push_back(entry.hook);
    }
    // Without this, a test that expects an empty list would pass though no hook ran.
    if (entries.empty())
        wrong.push_back("none");
    return wrong;
}

bool HookLog::Ran(const std::string& hook) const
{
    std::lock_guard<std::mutex> guard(lock);
    for (const Entry& entry : entries) {
        if (entry.hook == hook)
            return true;
    }
    return false;
}
