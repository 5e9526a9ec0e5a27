#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/OS.h"
#include "platform/kernel/ReadPortMessage.h"
#include "platform/kernel/Registry.h"
#include "platform/kernel/TimedWait.h"

namespace {

// A slot of a port's ring. Slots keep their buffers, so a steady stream of small messages
// allocates nothing.
struct PortMessage {
    int32 code = 0;
    size_t size = 0;
    std::vector<uint8> bytes;  // at least size long
};

// A buffer larger than this goes once its message is read: one big message must not hold
// its memory for the life of the port.
constexpr size_t kKeptBufferBytes = 4096;

struct Port {
    std::mutex lock;
    std::condition_variable readable;
    std::condition_variable writable;
    std::vector<PortMessage> ring;  // protected by lock; grows on demand up to capacity
    size_t head = 0;                // protected by lock; the oldest message
    // Changed under lock; port_count reads them without it (ordered by the lock, so relaxed).
    std::atomic<size_t> count{0};
    std::atomic<bool> deleted{false};
    int32 waitingReaders = 0;  // protected by lock
    int32 waitingWriters = 0;  // protected by lock
    bool closed = false;       // protected by lock
    int32 capacity = 1;
    std::string name;

    size_t Count() const { return count.load(std::memory_order_relaxed); }
    bool Deleted() const { return deleted.load(std::memory_order_relaxed); }
    bool Full() const { return static_cast<int32>(Count()) >= capacity; }

    // The slot the next message goes into; the caller has made sure the port is not full.
    PortMessage& Tail()
    {
        size_t count = Count();
        if (count == ring.size()) {
            // Every slot is in use: lay the ring out afresh, oldest first, with room to grow.
            size_t size = std::min(static_cast<size_t>(capacity), std::max<size_t>(4, count * 2));
            std::vector<PortMessage> grown(size);
            for (size_t i = 0; i < count; i++)
                grown[i] = std::move(ring[(head + i) % ring.size()]);
            ring.swap(grown);
            head = 0;
        }
        return ring[(head + count) % ring.size()];
    }

    void PopFront()
    {
        PortMessage& front = ring[head];
        if (front.bytes.capacity() > kKeptBufferBytes)
            std::vector<uint8>().swap(front.bytes);
        head = (head + 1) % ring.size();
        count.store(Count() - 1, std::memory_order_relaxed);
    }

    void Clear()
    {
        std::vector<PortMessage>().swap(ring);
        head = 0;
        count.store(0, std::memory_order_relaxed);
    }
};

Registry<Port>& Ports()
{
    static Registry<Port>* ports = new Registry<Port>();  // outlives every thread at exit
    return *ports;
}

// The ports a thread used last, so steady traffic skips the table's lock and touches no
// reference count that another thread writes too. Ids are never reused, so a cached id
// names its port for good; a deleted port says so itself.
struct RecentPorts {
    struct Entry {
        port_id id = 0;
        std::shared_ptr<Port> port;
    };
    std::array<Entry, 4> entries;
    size_t next = 0;  // the entry to replace on a miss
};

// Plain pointers stay valid through the thread's exit; the owner frees the cache with the
// thread, and any port call made later in its exit goes to the table.
thread_local RecentPorts* recentPorts = nullptr;
thread_local bool recentPortsGone = false;

struct RecentPortsOwner {
    ~RecentPortsOwner()
    {
        delete recentPorts;
        recentPorts = nullptr;
        recentPortsGone = true;
    }
};

RecentPorts* ThisThreadsPorts()
{
    if (recentPorts == nullptr && !recentPortsGone) {
        static thread_local RecentPortsOwner owner;
        recentPorts = new RecentPorts();
    }
    return recentPorts;
}

// A port found by id, kept alive for the call by this thread's cache or by itself.
class PortRef {
public:
    explicit PortRef(port_id id)
    {
        RecentPorts* recent = ThisThreadsPorts();
        if (recent == nullptr) {
            owned = Ports().Find(id);
            port = owned.get();
            return;
        }
        for (const RecentPorts::Entry& entry : recent->entries) {
            if (entry.id == id && entry.port) {
                port = entry.port.get();
                return;
            }
        }
        std::shared_ptr<Port> found = Ports().Find(id);
        if (!found)
            return;
        RecentPorts::Entry& entry = recent->entries[recent->next];
        recent->next = (recent->next + 1) % recent->entries.size();
        entry.id = id;
        entry.port = std::move(found);
        port = entry.port.get();
    }

    explicit operator bool() const { return port != nullptr; }
    Port* operator->() const { return port; }
    Port& operator*() const { return *port; }

private:
    Port* port = nullptr;
    std::shared_ptr<Port> owned;
};

// TimedWait that counts its waiter, so the other side signals only when someone listens.
template <typename Ready>
bool CountedWait(std::condition_variable& cv, int32& waiters, std::unique_lock<std::mutex>& guard,
                 uint32 flags, bigtime_t timeout, Ready ready)
{
    if (ready())
        return true;
    waiters++;
    bool result = TimedWait(cv, guard, flags, timeout, ready);
    waiters--;
    return result;
}

// How long a writer that finds its port full waits for a slot before it sleeps.
constexpr bigtime_t kWriterSpinTime = 20;

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Takes a port's lock. Writer and reader each hold it for a few dozen nanoseconds, so one that
// finds it taken tries again a moment before it sleeps: sleeping on it, and being woken, would
// cost each side a trip through the kernel for every message.
std::unique_lock<std::mutex> LockPort(Port& port)
{
    for (int32 i = 0; i < 64; i++) {
        if (port.lock.try_lock())
            return std::unique_lock<std::mutex>(port.lock, std::adopt_lock);
        CpuRelax();
    }
    return std::unique_lock<std::mutex>(port.lock);
}

// A writer outrunning a busy reader finds the port full. Were it to sleep at once, the reader
// would drain the port before the writer is awake, sleep in turn, and the two would take
// turns instead of running together; so the writer first watches the count a moment, without
// the lock, for the slot the reader frees. The time spent comes off the writer's time-out:
// a relative one is made absolute first.
void SpinForRoom(Port& port, std::unique_lock<std::mutex>& guard, uint32& flags,
                 bigtime_t& timeout)
{
    bool timed = (flags & (B_RELATIVE_TIMEOUT | B_ABSOLUTE_TIMEOUT)) != 0 &&
                 timeout != B_INFINITE_TIMEOUT;
    bigtime_t now = system_time();
    bigtime_t until = now + kWriterSpinTime;
    if (timed) {
        if ((flags & B_ABSOLUTE_TIMEOUT) == 0) {
            if (timeout <= 0)
                return;  // only a try
            if (__builtin_add_overflow(timeout, now, &timeout))
                timeout = B_INFINITE_TIMEOUT;
            flags = (flags & ~B_RELATIVE_TIMEOUT) | B_ABSOLUTE_TIMEOUT;
        }
        until = std::min(until, timeout);
    }
    if (until <= now)
        return;
    guard.unlock();
    for (int32 i = 1; port.Full() && !port.Deleted(); i++) {
        CpuRelax();
        if (i % 32 == 0 && system_time() >= until)
            break;
    }
    guard.lock();
}

// Signals after the lock is let go, so the woken thread does not at once block on it. A
// message wakes every waiting reader, as some may only be asking for its size; a freed
// slot wakes one writer.
void Wake(std::condition_variable& cv, int32 waiters, bool everyone,
          std::unique_lock<std::mutex>& guard)
{
    guard.unlock();
    if (waiters > 1 && everyone)
        cv.notify_all();
    else if (waiters > 0)
        cv.notify_one();
}

}  // namespace

port_id create_port(int32 capacity, const char* name)
{
    if (capacity <= 0)
        return B_BAD_VALUE;
    auto port = std::make_shared<Port>();
    port->capacity = capacity;
    port->name = name != nullptr ? name : "";
    return Ports().Add(std::move(port));
}

port_id find_port(const char* name)
{
    if (name == nullptr)
        return B_BAD_VALUE;
    // Deleted ports leave the table, so whatever is found is alive.
    port_id found = Ports().FindIf([name](int32, const Port& port) { return port.name == name; });
    return found >= 0 ? found : B_NAME_NOT_FOUND;
}

status_t delete_port(port_id id)
{
    std::shared_ptr<Port> port = Ports().Remove(id);
    if (!port)
        return B_BAD_PORT_ID;
    std::lock_guard<std::mutex> guard(port->lock);
    port->deleted.store(true, std::memory_order_relaxed);
    port->Clear();
    port->readable.notify_all();
    port->writable.notify_all();
    return B_OK;
}

status_t close_port(port_id id)
{
    PortRef port(id);
    if (!port)
        return B_BAD_PORT_ID;
    std::lock_guard<std::mutex> guard(port->lock);
    if (port->Deleted())
        return B_BAD_PORT_ID;
    port->closed = true;
    port->readable.notify_all();
    port->writable.notify_all();
    return B_OK;
}

status_t write_port(port_id port, int32 code, const void* buffer, size_t bufferSize)
{
    return write_port_etc(port, code, buffer, bufferSize, 0, 0);
}

status_t write_port_etc(port_id id, int32 code, const void* buffer, size_t bufferSize,
                        uint32 flags, bigtime_t timeout)
{
    if (buffer == nullptr && bufferSize > 0)
        return B_BAD_VALUE;
    PortRef port(id);
    if (!port)
        return B_BAD_PORT_ID;
    std::unique_lock<std::mutex> guard = LockPort(*port);
    if (port->Full() && !port->Deleted() && !port->closed)
        SpinForRoom(*port, guard, flags, timeout);
    bool ready = CountedWait(port->writable, port->waitingWriters, guard, flags, timeout, [&] {
        return port->Deleted() || port->closed || !port->Full();
    });
    if (port->Deleted() || port->closed)
        return B_BAD_PORT_ID;
    if (!ready)
        return TimeoutStatus(timeout);
    PortMessage& message = port->Tail();
    message.code = code;
    message.size = bufferSize;
    if (message.bytes.size() < bufferSize)
        message.bytes.resize(bufferSize);
    if (bufferSize > 0)
        memcpy(message.bytes.data(), buffer, bufferSize);
    port->count.store(port->Count() + 1, std::memory_order_relaxed);
    Wake(port->readable, port->waitingReaders, true, guard);
    return B_OK;
}

ssize_t read_port(port_id port, int32* code, void* buffer, size_t bufferSize)
{
    return read_port_etc(port, code, buffer, bufferSize, 0, 0);
}

namespace {

// Waits for the next message as read_port_etc does, hands it to take(message) and removes
// it; the size take returns, or the error.
template <typename Take>
ssize_t TakeMessage(port_id id, uint32 flags, bigtime_t timeout, Take take)
{
    PortRef port(id);
    if (!port)
        return B_BAD_PORT_ID;
    std::unique_lock<std::mutex> guard = LockPort(*port);
    bool ready = CountedWait(port->readable, port->waitingReaders, guard, flags, timeout,
                             [&] { return port->Deleted() || port->closed || port->Count() > 0; });
    if (port->Deleted() || (port->closed && port->Count() == 0))
        return B_BAD_PORT_ID;
    if (!ready)
        return TimeoutStatus(timeout);
    ssize_t size = take(port->ring[port->head]);
    port->PopFront();
    Wake(port->writable, port->waitingWriters, false, guard);
    return size;
}

}  // namespace

ssize_t read_port_etc(port_id id, int32* code, void* buffer, size_t bufferSize, uint32 flags,
                      bigtime_t timeout)
{
    if (code == nullptr || (buffer == nullptr && bufferSize > 0))
        return B_BAD_VALUE;
    return TakeMessage(id, flags, timeout, [&](const PortMessage& message) {
        *code = message.code;
        size_t copied = std::min(bufferSize, message.size);
        if (copied > 0)
            memcpy(buffer, message.bytes.data(), copied);
        return static_cast<ssize_t>(copied);
    });
}

ssize_t ReadPortMessage(port_id id, int32* code, std::vector<uint8>& buffer, uint32 flags,
                        bigtime_t timeout)
{
    if (code == nullptr)
        return B_BAD_VALUE;
    return TakeMessage(id, flags, timeout, [&](const PortMessage& message) {
        *code = message.code;
        if (buffer.size() < message.size)
            buffer.resize(message.size);
        if (message.size > 0)
            memcpy(buffer.data(), message.bytes.data(), message.size);
        return static_cast<ssize_t>(message.size);
    });
}

ssize_t port_buffer_size(port_id port)
{
    return port_buffer_size_etc(port, 0, 0);
}

ssize_t port_buffer_size_etc(port_id id, uint32 flags, bigtime_t timeout)
{
    PortRef port(id);
    if (!port)
        return B_BAD_PORT_ID;
    std::unique_lock<std::mutex> guard = LockPort(*port);
    bool ready = CountedWait(port->readable, port->waitingReaders, guard, flags, timeout,
                             [&] { return port->Deleted() || port->closed || port->Count() > 0; });
    if (port->Deleted() || (port->closed && port->Count() == 0))
        return B_BAD_PORT_ID;
    if (!ready)
        return TimeoutStatus(timeout);
    return static_cast<ssize_t>(port->ring[port->head].size);
}

ssize_t port_count(port_id id)
{
    PortRef port(id);
    if (!port)
        return B_BAD_PORT_ID;
    // A snapshot either way: the lock would not make it any less stale.
    if (port->Deleted())
        return B_BAD_PORT_ID;
    return static_cast<ssize_t>(port->Count());
}

int32 port_capacity(port_id id)
{
    PortRef port(id);
    if (!port)
        return B_BAD_PORT_ID;
    std::lock_guard<std::mutex> guard(port->lock);
    return port->Deleted() ? B_BAD_PORT_ID : port->capacity;
}
