// A modal alert with up to three buttons, shown by the display server.
#pragma once

#include "platform/interface/DisplayServer.h"

class BAlert {
public:
    BAlert(const char* title, const char* text, const char* button0,
           const char* button1 = nullptr, const char* button2 = nullptr,
           button_width width = B_WIDTH_AS_USUAL, alert_type type = B_INFO_ALERT);
    virtual ~BAlert() = default;

    // Blocks the caller until a button is pressed, deletes the alert and gives the index.
    int32 Go();

    const AlertRequest& Request() const { return request; }
    button_width ButtonWidth() const { return width; }

private:
    AlertRequest request;
    button_width width;
};
