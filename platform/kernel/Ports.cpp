#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/kernel/OS.h"
#include "platform/kernel/Registry.h"
#include "platform/kernel/TimedWait.h"

namespace {

struct PortMessage {
    int32 code;
    std::vector<uint8> bytes;
};

struct Port {
    std::mutex lock;
    std::condition_variable readable;
    std::condition_variable writable;
    std::deque<PortMessage> queue;  // protected by lock
    bool deleted = false;           // protected by lock
    bool closed = false;            // protected by lock
    int32 capacity = 1;
    std::string name;
};

Registry<Port>& Ports()
{
    static Registry<Port>* ports = new Registry<Port>();  // outlives every thread at exit
    return *ports;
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

status_t delete_port(port_id id)
{
    std::shared_ptr<Port> port = Ports().Remove(id);
    if (!port)
        return B_BAD_PORT_ID;
    std::lock_guard<std::mutex> guard(port->lock);
    port->deleted = true;
    port->queue.clear();
    port->readable.notify_all();
    port->writable.notify_all();
    return B_OK;
}

status_t close_port(port_id id)
{
    std::shared_ptr<Port> port = Ports().Find(id);
    if (!port)
        return B_BAD_PORT_ID;
    std::lock_guard<std::mutex> guard(port->lock);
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
    std::shared_ptr<Port> port = Ports().Find(id);
    if (!port)
        return B_BAD_PORT_ID;
    PortMessage message{code, {}};
    if (bufferSize > 0) {
        const uint8* bytes = static_cast<const uint8*>(buffer);
        message.bytes.assign(bytes, bytes + bufferSize);
    }
    std::unique_lock<std::mutex> guard(port->lock);
    bool ready = TimedWait(port->writable, guard, flags, timeout, [&] {
        return port->deleted || port->closed
               || static_cast<int32>(port->queue.size()) < port->capacity;
    });
    if (port->deleted || port->closed)
        return B_BAD_PORT_ID;
    if (!ready)
        return TimeoutStatus(timeout);
    port->queue.push_back(std::move(message));
    port->readable.notify_one();
    return B_OK;
}

ssize_t read_port(port_id port, int32* code, void* buffer, size_t bufferSize)
{
    return read_port_etc(port, code, buffer, bufferSize, 0, 0);
}

ssize_t read_port_etc(port_id id, int32* code, void* buffer, size_t bufferSize, uint32 flags,
                      bigtime_t timeout)
{
    if (code == nullptr || (buffer == nullptr && bufferSize > 0))
        return B_BAD_VALUE;
    std::shared_ptr<Port> port = Ports().Find(id);
    if (!port)
        return B_BAD_PORT_ID;
    std::unique_lock<std::mutex> guard(port->lock);
    bool ready = TimedWait(port->readable, guard, flags, timeout,
                         [&] { return port->deleted || port->closed || !port->queue.empty(); });
    if (port->deleted || (port->closed && port->queue.empty()))
        return B_BAD_PORT_ID;
    if (!ready)
        return TimeoutStatus(timeout);
    PortMessage message = std::move(port->queue.front());
    port->queue.pop_front();
    port->writable.notify_one();
    guard.unlock();
    *code = message.code;
    size_t copied = std::min(bufferSize, message.bytes.size());
    if (copied > 0)
        memcpy(buffer, message.bytes.data(), copied);
    return static_cast<ssize_t>(copied);
}

ssize_t port_buffer_size(port_id port)
{
    return port_buffer_size_etc(port, 0, 0);
}

ssize_t port_buffer_size_etc(port_id id, uint32 flags, bigtime_t timeout)
{
    std::shared_ptr<Port> port = Ports().Find(id);
    if (!port)
        return B_BAD_PORT_ID;
    std::unique_lock<std::mutex> guard(port->lock);
    bool ready = TimedWait(port->readable, guard, flags, timeout,
                         [&] { return port->deleted || port->closed || !port->queue.empty(); });
    if (port->deleted || (port->closed && port->queue.empty()))
        return B_BAD_PORT_ID;
    if (!ready)
        return TimeoutStatus(timeout);
    return static_cast<ssize_t>(port->queue.front().bytes.size());
}

ssize_t port_count(port_id id)
{
    std::shared_ptr<Port> port = Ports().Find(id);
    if (!port)
        return B_BAD_PORT_ID;
    std::lock_guard<std::mutex> guard(port->lock);
    return static_cast<ssize_t>(port->queue.size());
}

int32 port_capacity(port_id id)
{
    std::shared_ptr<Port> port = Ports().Find(id);
    return port ? port->capacity : B_BAD_PORT_ID;
}
