#include "platform/interface/DisplayServer.h"

#include <atomic>

#include "platform/interface/HeadlessDisplayServer.h"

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
