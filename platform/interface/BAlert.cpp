/*
 * Gathers an alert's texts into a request, skipping null button labels, and has the display server
 * show it.
 */
#include "platform/interface/BAlert.h"

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
               const char* button2, button_width buttonWidth, alert_type type)
    : width(buttonWidth)
{
    request.title = title != nullptr ? title : "";
    request.text = text != nullptr ? text : "";
    request.type = type;
    for (const char* label : {button0, button1, button2}) {
        if (label != nullptr)
            request.buttons.emplace_back(label);
    }
}

// The alert must come from new, because it deletes itself; the index is kept in a local.
int32 BAlert::Go()
{
    int32 index = DisplayServer::Current()->ShowAlert(request);
    delete this;
    return index;
}
