// Kernel services: ports, semaphores, threads, memory areas and time.
// Every id names an object for as long as it lives; ids are never reused, so a stale id fails
// with the matching B_BAD_*_ID instead of reaching a newer object.
#pragma once

#include <sys/types.h>

#include "platform/support/SupportDefs.h"

typedef int32 port_id;
typedef int32 sem_id;
typedef int32 thread_id;
typedef int32 area_id;
typedef int32 team_id;

enum { B_OS_NAME_LENGTH = 32, B_PAGE_SIZE = 4096 };

// Flags of the *_etc calls.
enum : uint32 {
    B_CAN_INTERRUPT = 0x01,
    B_CHECK_PERMISSION = 0x04,
    B_TIMEOUT = 0x08,
    B_RELATIVE_TIMEOUT = 0x08,
    B_ABSOLUTE_TIMEOUT = 0x10,
    B_DO_NOT_RESCHEDULE = 0x02,
};

// Thread priorities. Linux lets an ordinary user lower a thread's priority but not raise it,
// so priorities are recorded and reported, and only ones below normal change the scheduling.
enum : int32 {
    B_IDLE_PRIORITY = 0,
    B_LOWEST_ACTIVE_PRIORITY = 1,
    B_LOW_PRIORITY = 5,
    B_NORMAL_PRIORITY = 10,
    B_DISPLAY_PRIORITY = 15,
    B_URGENT_DISPLAY_PRIORITY = 20,
    B_REAL_TIME_DISPLAY_PRIORITY = 100,
    B_URGENT_PRIORITY = 110,
    B_REAL_TIME_PRIORITY = 120,
};

// Ports: bounded queues of (code, bytes) messages.
port_id create_port(int32 capacity, const char* name);
status_t delete_port(port_id port);
// A port of that name; B_NAME_NOT_FOUND when there is none.
port_id find_port(const char* name);
// After close_port writes fail with B_BAD_PORT_ID; what is queued can still be read.
status_t close_port(port_id port);
// Blocks while the port is full. Returns B_OK, B_BAD_PORT_ID once the port is deleted,
// B_TIMED_OUT / B_WOULD_BLOCK when a time-out passes.
status_t write_port(port_id port, int32 code, const void* buffer, size_t bufferSize);
status_t write_port_etc(port_id port, int32 code, const void* buffer, size_t bufferSize,
                        uint32 flags, bigtime_t timeout);
// Returns the number of bytes copied (the message is cut to bufferSize) or an error.
ssize_t read_port(port_id port, int32* code, void* buffer, size_t bufferSize);
ssize_t read_port_etc(port_id port, int32* code, void* buffer, size_t bufferSize,
                      uint32 flags, bigtime_t timeout);
// Waits for a message and gives its size without taking it.
ssize_t port_buffer_size(port_id port);
ssize_t port_buffer_size_etc(port_id port, uint32 flags, bigtime_t timeout);
ssize_t port_count(port_id port);
int32 port_capacity(port_id port);

// Counting semaphores.
sem_id create_sem(int32 count, const char* name);
status_t delete_sem(sem_id sem);
status_t acquire_sem(sem_id sem);
status_t acquire_sem_etc(sem_id sem, int32 count, uint32 flags, bigtime_t timeout);
status_t release_sem(sem_id sem);
status_t release_sem_etc(sem_id sem, int32 count, uint32 flags);
status_t get_sem_count(sem_id sem, int32* count);

// Threads. A spawned thread waits until resume_thread; it ends when its function returns.
typedef status_t (*thread_func)(void* data);

struct thread_info {
    thread_id thread;
    char name[B_OS_NAME_LENGTH];
    int32 priority;
};

thread_id spawn_thread(thread_func func, const char* name, int32 priority, void* data);
status_t resume_thread(thread_id thread);
// An ended thread is kept until it is waited for; detach_thread says nobody will wait.
status_t wait_for_thread(thread_id thread, status_t* exitValue);
status_t detach_thread(thread_id thread);
thread_id find_thread(const char* name);  // nullptr: the calling thread
status_t set_thread_priority(thread_id thread, int32 priority);
status_t rename_thread(thread_id thread, const char* name);
status_t get_thread_info(thread_id thread, thread_info* info);
bigtime_t estimate_max_scheduling_latency(thread_id thread = -1);

// Memory areas: page-aligned memory the system registers, so that any address inside it
// can be traced back to its area.
enum : uint32 {
    B_ANY_ADDRESS = 0,
    B_EXACT_ADDRESS = 1,
    B_NO_LOCK = 0,
    B_LAZY_LOCK = 1,
    B_FULL_LOCK = 2,
    B_CONTIGUOUS = 3,
    B_READ_AREA = 1,
    B_WRITE_AREA = 2,
};

struct area_info {
    area_id area;
    char name[B_OS_NAME_LENGTH];
    size_t size;
    uint32 lock;
    uint32 protection;
    team_id team;
    void* address;
};

area_id create_area(const char* name, void** address, uint32 addressSpec, size_t size,
                    uint32 lock, uint32 protection);
status_t delete_area(area_id area);
area_id area_for(void* address);
status_t get_area_info(area_id area, area_info* info);

// Time: microseconds of the monotonic clock.
bigtime_t system_time();
status_t snooze(bigtime_t microseconds);
status_t snooze_until(bigtime_t time, int timeBase = 0);
