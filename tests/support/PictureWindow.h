// A window that counts the picture requests of its views.
#pragma once

#include <atomic>

#include "platform/interface/BWindow.h"

class PictureWindow : public BWindow {
public:
    explicit PictureWindow(BRect frame);

    void MessageReceived(BMessage* message) override;

    std::atomic<int32> requests{0};
};
