/*
 * Counting semaphores built from a mutex, a condition variable and a count, found by id in a
 * shared table. Callers take shared ownership from the table and then lock the semaphore itself,
 * so one deleted meanwhile stays valid memory until its last waiter has left. Acquirers sleep
 * until the count covers their whole request; releasing and deleting both wake them to look again.
 */
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/kernel/OS.h"
#include "platform/kernel/Registry.h"
#include "platform/kernel/TimedWait.h"

namespace {

struct Semaphore {
    std::mutex lock;
    std::condition_variable changed;
    int32 count = 0;       // protected by lock
    bool deleted = false;  // protected by lock
    std::string name;
};

Registry<Semaphore>& Semaphores()
{
    static Registry<Semaphore>* semaphores = new Registry<Semaphore>();
    return *semaphores;
}

}  // namespace

sem_id create_sem(int32 count, const char* name)
{
    if (count < 0)
        return B_BAD_VALUE;
    auto sem = std::make_shared<Semaphore>();
    sem->count = count;
    sem->name = name != nullptr ? name : "";
    return Semaphores().Add(std::move(sem));
}

status_t delete_sem(sem_id id)
{
    std::shared_ptr<Semaphore> sem = Semaphores().Remove(id);
    if (!sem)
        return B_BAD_SEM_ID;
    // Removal stops new lookups; the flag reaches callers that found the semaphore earlier.
    std::lock_guard<std::mutex> guard(sem->lock);
    sem->deleted = true;
    sem->changed.notify_all();
    return B_OK;
}

status_t acquire_sem(sem_id sem)
{
    return acquire_sem_etc(sem, 1, 0, 0);
}

status_t acquire_sem_etc(sem_id id, int32 count, uint32 flags, bigtime_t timeout)
{
    if (count <= 0)
        return B_BAD_VALUE;
    std::shared_ptr<Semaphore> sem = Semaphores().Find(id);
    if (!sem)
        return B_BAD_SEM_ID;
    std::unique_lock<std::mutex> guard(sem->lock);
    bool ready = TimedWait(sem->changed, guard, flags, timeout,
                           [&] { return sem->deleted || sem->count >= count; });
    // Tested before the time-out and the count, so a waiter woken by deletion reports the bad id.
    if (sem->deleted)
        return B_BAD_SEM_ID;
    if (!ready)
        return TimeoutStatus(timeout);
    // All or nothing: with a count of 2, a request for 3 takes none.
    sem->count -= count;
    return B_OK;
}

status_t release_sem(sem_id sem)
{
    return release_sem_etc(sem, 1, 0);
}

status_t release_sem_etc(sem_id id, int32 count, uint32 /*flags*/)
{
    if (count <= 0)
        return B_BAD_VALUE;
    std::shared_ptr<Semaphore> sem = Semaphores().Find(id);
    if (!sem)
        return B_BAD_SEM_ID;
    std::lock_guard<std::mutex> guard(sem->lock);
    if (sem->deleted)
        return B_BAD_SEM_ID;
    sem->count += count;
    // Waiters may want different amounts, so waking just one could pick one that still has to
    // wait.
    sem->changed.notify_all();
    return B_OK;
}

status_t get_sem_count(sem_id id, int32* count)
{
    if (count == nullptr)
        return B_BAD_VALUE;
    std::shared_ptr<Semaphore> sem = Semaphores().Find(id);
    if (!sem)
        return B_BAD_SEM_ID;
    std::lock_guard<std::mutex> guard(sem->lock);
    *count = sem->count;
    return B_OK;
}
