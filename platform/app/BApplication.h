// The application: a looper with a signature. Run starts the application looper on its own
// thread and gives the calling (main) thread to the display server until the looper quits;
// the object itself is not deleted by quitting.
#pragma once

#include <string>

#include "platform/app/BLooper.h"
#include "platform/app/BMessenger.h"

class BApplication : public BLooper {
public:
    explicit BApplication(const char* signature, status_t* error = nullptr);
    ~BApplication() override;

    thread_id Run() override;
    void Quit() override;
    bool QuitRequested() override;
    void MessageReceived(BMessage* message) override;
    void DispatchMessage(BMessage* message, BHandler* handler) override;
    virtual void ReadyToRun() {}
    virtual void AboutRequested() {}

    const char* Signature() const { return signature.c_str(); }
    status_t InitCheck() const { return initStatus; }

protected:
    void LoopEnded() override;
    bool DeletesItselfOnQuit() const override { return false; }

private:
    std::string signature;
    status_t initStatus = B_OK;
};

extern BApplication* be_app;
extern BMessenger be_app_messenger;
