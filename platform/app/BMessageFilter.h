// A hook run on messages arriving at a handler or a looper; it passes or skips each one.
#pragma once

#include "platform/support/SupportDefs.h"

class BHandler;
class BLooper;
class BMessage;

enum filter_result { B_SKIP_MESSAGE, B_DISPATCH_MESSAGE };
enum message_delivery { B_ANY_DELIVERY, B_DROPPED_DELIVERY, B_PROGRAMMED_DELIVERY };
enum message_source { B_ANY_SOURCE, B_REMOTE_SOURCE, B_LOCAL_SOURCE };

typedef filter_result (*filter_hook)(BMessage* message, BHandler** target,
                                     class BMessageFilter* filter);

class BMessageFilter {
public:
    explicit BMessageFilter(uint32 what, filter_hook hook = nullptr);
    BMessageFilter(message_delivery delivery, message_source source, filter_hook hook = nullptr);
    BMessageFilter(message_delivery delivery, message_source source, uint32 what,
                   filter_hook hook = nullptr);
    virtual ~BMessageFilter() = default;

    // Called for messages that pass the what test; may redirect *target.
    virtual filter_result Filter(BMessage* message, BHandler** target);

    // What the looper runs: the what test, then the hook or Filter.
    filter_result Apply(BMessage* message, BHandler** target);

    bool FiltersAnyCommand() const { return anyCommand; }
    uint32 Command() const { return command; }
    message_delivery MessageDelivery() const { return delivery; }
    message_source MessageSource() const { return source; }
    BLooper* Looper() const;

private:
    friend class BHandler;
    friend class BLooper;

    uint32 command = 0;
    bool anyCommand = true;
    message_delivery delivery = B_ANY_DELIVERY;
    message_source source = B_ANY_SOURCE;
    filter_hook hook = nullptr;
    BHandler* owner = nullptr;
    BLooper* looperOwner = nullptr;
};
