/*
 * Matches messages against criteria fixed at construction and lets a hook or an override pass or
 * skip those that match. Apply runs the tests first. A mismatch returns B_DISPATCH_MESSAGE, so a
 * filter never blocks what it does not cover.
 */
#include "platform/app/BMessageFilter.h"

#include "platform/app/BHandler.h"
#include "platform/app/BMessage.h"

BMessageFilter::BMessageFilter(uint32 what, filter_hook filterHook)
    : command(what), anyCommand(false), hook(filterHook)
{
}

// anyCommand keeps its default of true, so Apply never compares the what code.
BMessageFilter::BMessageFilter(message_delivery filterDelivery, message_source filterSource,
                               filter_hook filterHook)
    : delivery(filterDelivery), source(filterSource), hook(filterHook)
{
}

BMessageFilter::BMessageFilter(message_delivery filterDelivery, message_source filterSource,
                               uint32 what, filter_hook filterHook)
    : command(what), anyCommand(false), delivery(filterDelivery), source(filterSource),
      hook(filterHook)
{
}

filter_result BMessageFilter::Filter(BMessage* /*message*/, BHandler** /*target*/)
{
    return B_DISPATCH_MESSAGE;
}

filter_result BMessageFilter::Apply(BMessage* message, BHandler** target)
{
    // Every message here is local and programmed, so only the what test can exclude it.
    if (!anyCommand && message->what != command)
        return B_DISPATCH_MESSAGE;
    if (delivery == B_DROPPED_DELIVERY || source == B_REMOTE_SOURCE)
        return B_DISPATCH_MESSAGE;
    // A hook replaces Filter entirely; an override runs only when hook is null.
    return hook != nullptr ? hook(message, target, this) : Filter(message, target);
}

BLooper* BMessageFilter::Looper() const
{
    // A direct looper owner wins over the handler's looper; with neither owner the result is null.
    if (looperOwner != nullptr)
        return looperOwner;
    return owner != nullptr ? owner->Looper() : nullptr;
}
