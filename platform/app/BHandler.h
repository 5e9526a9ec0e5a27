// A message target that lives in a looper. Every handler has a process-wide token, so that
// messengers can address it without holding a pointer that may dangle.
#pragma once

#include <string>

#include "platform/support/BList.h"
#include "platform/support/SupportDefs.h"

class BLooper;
class BMessage;
class BMessageFilter;

class BHandler {
public:
    explicit BHandler(const char* name = nullptr);
    virtual ~BHandler();

    BHandler(const BHandler&) = delete;
    BHandler& operator=(const BHandler&) = delete;

    virtual void MessageReceived(BMessage* message);

    BLooper* Looper() const { return looper; }
    const char* Name() const { return name.c_str(); }
    void SetName(const char* newName);

    BHandler* NextHandler() const { return nextHandler; }
    void SetNextHandler(BHandler* handler) { nextHandler = handler; }

    // Filters run on each message before the handler sees it. The handler owns them.
    void AddFilter(BMessageFilter* filter);
    bool RemoveFilter(BMessageFilter* filter);
    const BList* FilterList() const { return &filters; }

    bool LockLooper();
    void UnlockLooper();

    int32 Token() const { return token; }

    // The live handler of a token, or null. Only meaningful while that handler's looper is
    // locked or from its thread.
    static BHandler* ForToken(int32 token);

private:
    friend class BLooper;

    void SetLooper(BLooper* owner) { looper = owner; }

    std::string name;
    BLooper* looper = nullptr;
    BHandler* nextHandler = nullptr;
    BList filters;
    int32 token;
};
