// A view with a label, a value and an enabled state that sends its message when invoked.
// Without a target of its own a control sends to its window.
#pragma once

#include <string>

#include "platform/app/BInvoker.h"
#include "platform/interface/BView.h"

class BControl : public BView, public BInvoker {
public:
    // The control owns message.
    BControl(BRect frame, const char* name, const char* label, BMessage* message,
             uint32 resizingMode, uint32 flags);
    ~BControl() override;

    void MakeFocus(bool focus = true) override;

    virtual void SetLabel(const char* label);
    const char* Label() const { return label.c_str(); }
    virtual void SetValue(int32 value);
    int32 Value() const { return value; }
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const { return enabled; }

    // Sends a copy of message (or of the control's own) with "when", "source" and
    // "be:value" added. B_BAD_VALUE when there is no message to send.
    status_t Invoke(BMessage* message = nullptr) override;

protected:
    void SetValueNoUpdate(int32 newValue) { value = newValue; }
    bool IsTracking() const { return tracking; }
    void SetTracking(bool state) { tracking = state; }

private:
    std::string label;
    int32 value = 0;
    bool enabled = true;
    bool tracking = false;
};
