/*
 * Runs the application as a looper on its own thread while the calling thread serves the display.
 * The constructor publishes the first valid application through be_app and be_app_messenger, and
 * the destructor withdraws it. Run queues B_READY_TO_RUN, starts the looper, then stays in the
 * display's event loop until LoopEnded, called on the looper thread, stops it.
 */
#include "platform/app/BApplication.h"

#include "platform/app/BMessage.h"
#include "platform/app/QuitSignalWatcher.h"
#include "platform/interface/DisplayServer.h"

BApplication* be_app = nullptr;
BMessenger be_app_messenger;

BApplication::BApplication(const char* appSignature, status_t* error)
    : BLooper(appSignature, B_NORMAL_PRIORITY),
      signature(appSignature != nullptr ? appSignature : "")
{
    if (be_app != nullptr)
        initStatus = B_ALREADY_RUNNING;
    else if (signature.empty())
        initStatus = B_BAD_VALUE;
    if (initStatus == B_OK) {
        be_app = this;
        be_app_messenger = BMessenger(this);
    }
    if (error != nullptr)
        *error = initStatus;
}

BApplication::~BApplication()
{
    // A second application that failed with B_ALREADY_RUNNING must not clear the globals of the
    // first.
    if (be_app == this) {
        be_app = nullptr;
        be_app_messenger = BMessenger();
    }
}

thread_id BApplication::Run()
{
    if (initStatus != B_OK)
        return initStatus;
    // Start-up comes first, before anything a display or a signal could add to the queue; the
    // signals are caught before the application thread can run any code of ours.
    PostMessage(B_READY_TO_RUN);
    DisplayServer::Current()->AllowAlerts();
    QuitSignalWatcher signals(this);
    thread_id appThread = BLooper::Run();
    if (appThread < 0)
        return appThread;
    DisplayServer::Current()->RunEventLoop();
    // LoopEnded stops the event loop while the looper thread still reads this object, so Run waits
    // for that thread before the caller can destroy it.
    wait_for_thread(appThread, nullptr);
    return appThread;
}

void BApplication::LoopEnded()
{
    DisplayServer::Current()->StopEventLoop();
}

void BApplication::Quit()
{
    BLooper::Quit();
}

bool BApplication::QuitRequested()
{
    return true;
}

void BApplication::MessageReceived(BMessage* message)
{
    BLooper::MessageReceived(message);
}

void BApplication::DispatchMessage(BMessage* message, BHandler* handler)
{
    if (message->what == B_READY_TO_RUN && handler == this) {
        ReadyToRun();
        return;
    }
    BLooper::DispatchMessage(message, handler);
}
