#include "platform/interface/DisplayServer.h"

#include <atomic>

#include "platform/app/BMessage.h"
#include "platform/interface/HeadlessDisplayServer.h"
#include "platform/interface/InputMessages.h"
#include "platform/interface/InterfaceDefs.h"

namespace {

std::atomic<DisplayServer*> installed{nullptr};

}  // namespace

DisplayServer* DisplayServer::Current()
{
    DisplayServer* server = installed.load();
    if (server != nullptr)
        return server;
    static HeadlessDisplayServer* headless = new HeadlessDisplayServer();
    return headless;
}

void DisplayServer::Install(DisplayServer* server)
{
    installed.store(server);
}


namespace {

// The input message a window is handling on this thread, if any.
thread_local const BMessage* handlingInput = nullptr;

}  // namespace

InputScope::InputScope(const BMessage* message) : previous(handlingInput)
{
    handlingInput = message;
}

InputScope::~InputScope()
{
    handlingInput = previous;
}

uint32 modifiers()
{
    // Input is handled a moment after it happened; the keys held then are the ones that
    // count, not whatever is held by the time the window's thread gets to the message.
    int32 held;
    if (handlingInput != nullptr && handlingInput->FindInt32("modifiers", &held) == B_OK)
        return static_cast<uint32>(held);
    return DisplayServer::Current()->Modifiers();
}
