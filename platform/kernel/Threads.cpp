#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/kernel/OS.h"
#include "platform/kernel/Registry.h"

namespace {

struct Thread {
    std::mutex lock;
    std::condition_variable done;
    thread_func func = nullptr;
    void* data = nullptr;
    std::string name;      // protected by lock
    int32 priority = 0;    // protected by lock
    pid_t tid = 0;         // protected by lock; the Linux thread id once running
    bool started = false;  // protected by lock
    bool finished = false; // protected by lock
    bool detached = false; // protected by lock; nobody will wait for it
    status_t exitValue = B_OK;
};

Registry<Thread>& Threads()
{
    static Registry<Thread>* threads = new Registry<Thread>();
    return *threads;
}

thread_local thread_id currentThread = -1;

// A thread we did not spawn gets an id when it first asks; its entry leaves with the thread.
struct AdoptedThread {
    thread_id id = -1;
    ~AdoptedThread()
    {
        if (id >= 0)
            Threads().Remove(id);
    }
};
thread_local AdoptedThread adopted;

void ApplyPriority(pid_t tid, int32 priority)
{
    // Raising above normal needs privileges we do not assume; lowering maps onto nice values.
    if (tid == 0 || priority >= B_NORMAL_PRIORITY)
        return;
    int nice = (B_NORMAL_PRIORITY - priority) * 19 / B_NORMAL_PRIORITY;
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

void ApplyName(const std::string& name)
{
    char shortName[16];
    strncpy(shortName, name.c_str(), sizeof(shortName) - 1);
    shortName[sizeof(shortName) - 1] = '\0';
    pthread_setname_np(pthread_self(), shortName);
}

}  // namespace

thread_id spawn_thread(thread_func func, const char* name, int32 priority, void* data)
{
    if (func == nullptr)
        return B_BAD_VALUE;
    auto thread = std::make_shared<Thread>();
    thread->func = func;
    thread->data = data;
    thread->name = name != nullptr ? name : "";
    thread->priority = priority;
    return Threads().Add(std::move(thread));
}

status_t resume_thread(thread_id id)
{
    std::shared_ptr<Thread> thread = Threads().Find(id);
    if (!thread)
        return B_BAD_THREAD_ID;
    {
        std::lock_guard<std::mutex> guard(thread->lock);
        if (thread->started)
            return B_BAD_THREAD_STATE;
        thread->started = true;
    }
    try {
        std::thread([thread, id] {
            currentThread = id;
            pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
            std::string name;
            int32 priority;
            {
                std::lock_guard<std::mutex> guard(thread->lock);
                thread->tid = tid;
                name = thread->name;
                priority = thread->priority;
            }
            ApplyName(name);
            ApplyPriority(tid, priority);
            status_t result = thread->func(thread->data);
            bool detached;
            {
                std::lock_guard<std::mutex> guard(thread->lock);
                thread->exitValue = result;
                thread->finished = true;
                detached = thread->detached;
                thread->done.notify_all();
            }
            // An ended thread stays in the table until it is waited for, so its exit value is not
            // lost; a detached one leaves at once. The table's lock is never taken while a
            // thread's own lock is held.
            if (detached)
                Threads().Remove(id);
        }).detach();
    } catch (const std::system_error&) {
        Threads().Remove(id);
        return B_NO_MORE_THREADS;
    }
    return B_OK;
}

status_t wait_for_thread(thread_id id, status_t* exitValue)
{
    if (id == currentThread)
        return B_BAD_THREAD_ID;
    std::shared_ptr<Thread> thread = Threads().Find(id);
    if (!thread)
        return B_BAD_THREAD_ID;
    std::unique_lock<std::mutex> guard(thread->lock);
    if (!thread->started)
        return B_BAD_THREAD_STATE;
    thread->done.wait(guard, [&] { return thread->finished; });
    if (exitValue != nullptr)
        *exitValue = thread->exitValue;
    guard.unlock();
    Threads().Remove(id);
    return B_OK;
}

status_t detach_thread(thread_id id)
{
    std::shared_ptr<Thread> thread = Threads().Find(id);
    if (!thread)
        return B_BAD_THREAD_ID;
    bool finished;
    {
        std::lock_guard<std::mutex> guard(thread->lock);
        thread->detached = true;
        finished = thread->finished;
    }
    if (finished)
        Threads().Remove(id);
    return B_OK;
}

thread_id find_thread(const char* name)
{
    if (name == nullptr) {
        if (currentThread < 0) {
            // A thread we did not spawn (main, or one of a library's) gets an id on first ask.
            auto thread = std::make_shared<Thread>();
            thread->name = "thread";
            thread->priority = B_NORMAL_PRIORITY;
            thread->started = true;
            thread->tid = static_cast<pid_t>(syscall(SYS_gettid));
            currentThread = Threads().Add(std::move(thread));
            adopted.id = currentThread;
        }
        return currentThread;
    }
    int32 id = Threads().FindIf([name](int32, Thread& thread) {
        std::lock_guard<std::mutex> guard(thread.lock);
        return thread.name == name;
    });
    return id >= 0 ? id : B_NAME_NOT_FOUND;
}

status_t set_thread_priority(thread_id id, int32 priority)
{
    std::shared_ptr<Thread> thread = Threads().Find(id);
    if (!thread)
        return B_BAD_THREAD_ID;
    std::lock_guard<std::mutex> guard(thread->lock);
    int32 old = thread->priority;
    thread->priority = priority;
    ApplyPriority(thread->tid, priority);
    return old;
}

status_t rename_thread(thread_id id, const char* name)
{
    if (name == nullptr)
        return B_BAD_VALUE;
    std::shared_ptr<Thread> thread = Threads().Find(id);
    if (!thread)
        return B_BAD_THREAD_ID;
    std::lock_guard<std::mutex> guard(thread->lock);
    thread->name = name;
    return B_OK;
}

status_t get_thread_info(thread_id id, thread_info* info)
{
    if (info == nullptr)
        return B_BAD_VALUE;
    std::shared_ptr<Thread> thread = Threads().Find(id);
    if (!thread)
        return B_BAD_THREAD_ID;
    std::lock_guard<std::mutex> guard(thread->lock);
    info->thread = id;
    strncpy(info->name, thread->name.c_str(), sizeof(info->name) - 1);
    info->name[sizeof(info->name) - 1] = '\0';
    info->priority = thread->priority;
    return B_OK;
}

bigtime_t estimate_max_scheduling_latency(thread_id /*thread*/)
{
    // A desktop Linux kernel wakes a thread well within a millisecond.
    return 1000;
}
