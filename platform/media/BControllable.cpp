/*
 * Holds a node's parameter web and serves requests for it and for the values behind it. Requests
 * for the web get a copy made under webLock, while value requests go to the virtual hooks through
 * a buffer of bounded size. Replacing the web takes the same lock and then announces the change.
 */
#include "platform/media/BControllable.h"

#include "platform/media/BMediaRoster.h"
#include "platform/media/BParameterWeb.h"
#include "platform/media/MediaRequests.h"

using namespace media_request;

BControllable::BControllable() : BMediaNode("BControllable")
{
    AddNodeKind(B_CONTROLLABLE);
}

BControllable::~BControllable()
{
    delete web;
}

status_t BControllable::SetParameterWeb(BParameterWeb* newWeb)
{
    BParameterWeb* old;
    {
        // Only the pointer swap needs the lock; deleting the old web and broadcasting happen after
        // it is released.
        std::lock_guard<std::mutex> guard(webLock);
        old = web;
        web = newWeb;
    }
    // Setting the current web again must not delete it; the change is still announced, which suits
    // a web edited in place.
    if (old != newWeb)
        delete old;
    // A negative id means the node is not registered, so there is no node to announce yet.
    if (ID() >= 0)
        BMediaRoster::BroadcastWebChanged(Node());
    return B_OK;
}

BParameterWeb* BControllable::Web()
{
    // The lock covers reading the pointer, not its later use: the result is valid until the next
    // SetParameterWeb.
    std::lock_guard<std::mutex> guard(webLock);
    return web;
}

BParameterWeb* BControllable::CopyOfWeb()
{
    std::lock_guard<std::mutex> guard(webLock);
    if (web == nullptr)
        return nullptr;
    // Cloning under the lock keeps SetParameterWeb from deleting the web halfway through.
    BParameterWeb* copy = web->Clone();
    copy->SetNode(Node());
    return copy;
}

void BControllable::HandleControllableRequest(int32 code, const void* data, size_t size)
{
    switch (code) {
        case kControllableGetWeb:
            return Serve<controllable_web_request, controllable_web_reply>(
                data, size, [this](const auto&, auto& reply) {
                    // A node without a web answers null with B_OK.
                    reply.web = CopyOfWeb();
                    return B_OK;
                });
        case kControllableGetValue:
            return Serve<controllable_value_request, controllable_value_reply>(
                data, size, [this](const auto& request, auto& reply) {
                    // The size asked for is cut to the room in reply.value before the hook sees
                    // it.
                    reply.size = request.size < kMaxParameterValue ? request.size
                                                                   : kMaxParameterValue;
                    status_t status = GetParameterValue(request.id, &reply.last_change,
                                                        reply.value, &reply.size);
                    // A hook may report a size larger than its room; that becomes B_NO_MEMORY
                    // whatever status it returned.
                    return reply.size > kMaxParameterValue ? B_NO_MEMORY : status;
                });
        case kControllableSetValue:
            return Serve<controllable_value_request>(data, size, [this](const auto& request) {
                // A size beyond the message's value array is refused before the hook could read
                // past its end.
                if (request.size > kMaxParameterValue)
                    return B_BAD_VALUE;
                SetParameterValue(request.id, request.when, request.value, request.size);
                return B_OK;
            });
        default:
            return Refuse(data, size, B_BAD_VALUE);
    }
}
