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
        std::lock_guard<std::mutex> guard(webLock);
        old = web;
        web = newWeb;
    }
    if (old != newWeb)
        delete old;
    if (ID() >= 0)
        BMediaRoster::BroadcastWebChanged(Node());
    return B_OK;
}

BParameterWeb* BControllable::Web()
{
    std::lock_guard<std::mutex> guard(webLock);
    return web;
}

BParameterWeb* BControllable::CopyOfWeb()
{
    std::lock_guard<std::mutex> guard(webLock);
    if (web == nullptr)
        return nullptr;
    BParameterWeb* copy = web->Clone();
    copy->SetNode(Node());
    return copy;
}

void BControllable::HandleControllableRequest(int32 code, const void* data, size_t size)
{
    if (data == nullptr || size < sizeof(request_header))
        return;
    const auto* header = static_cast<const request_header*>(data);
    switch (code) {
        case kControllableGetWeb: {
            controllable_web_reply reply;
            reply.web = CopyOfWeb();
            Reply(*header, B_OK, &reply, sizeof(reply));
            return;
        }
        case kControllableGetValue: {
            if (size < sizeof(controllable_value_request)) {
                Reply(*header, B_BAD_VALUE);
                return;
            }
            const auto* request = static_cast<const controllable_value_request*>(data);
            controllable_value_reply reply;
            reply.size = request->size < kMaxParameterValue ? request->size : kMaxParameterValue;
            status_t status = GetParameterValue(request->id, &reply.last_change, reply.value,
                                                &reply.size);
            if (reply.size > kMaxParameterValue)
                status = B_NO_MEMORY;
            Reply(*header, status, &reply, sizeof(reply));
            return;
        }
        case kControllableSetValue: {
            if (size < sizeof(controllable_value_request)) {
                Reply(*header, B_BAD_VALUE);
                return;
            }
            const auto* request = static_cast<const controllable_value_request*>(data);
            if (request->size > kMaxParameterValue) {
                Reply(*header, B_BAD_VALUE);
                return;
            }
            SetParameterValue(request->id, request->when, request->value, request->size);
            Reply(*header, B_OK);
            return;
        }
        default:
            Reply(*header, B_BAD_VALUE);
            return;
    }
}
