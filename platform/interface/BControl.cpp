/*
 * Keeps a control's label, value and enabled state, and builds the message sent when it is worked.
 * The setters return early when nothing changes, which spares a redraw and a change notice;
 * otherwise they store first and notify after.
 */
#include "platform/interface/BControl.h"

#include "platform/app/BMessage.h"
#include "platform/app/BMessenger.h"
#include "platform/interface/BWindow.h"
#include "platform/interface/InterfaceDefs.h"
#include "platform/kernel/OS.h"

BControl::BControl(BRect frame, const char* name, const char* controlLabel, BMessage* message,
                   uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags), BInvoker(message, nullptr, nullptr),
      label(controlLabel != nullptr ? controlLabel : "")
{
}

BControl::~BControl() = default;

void BControl::MakeFocus(bool focus)
{
    if (focus && !enabled)
        return;  // a disabled control takes no keys
    BView::MakeFocus(focus);
}

void BControl::SetLabel(const char* newLabel)
{
    std::string next = newLabel != nullptr ? newLabel : "";
    if (next == label)
        return;
    label = next;
    Invalidate();
    Changed();
}

void BControl::SetValue(int32 newValue)
{
    if (newValue == value)
        return;
    value = newValue;
    Invalidate();
    Changed();
}

void BControl::SetEnabled(bool enable)
{
    if (enable == enabled)
        return;
    enabled = enable;
    Invalidate();
    Changed();
}

status_t BControl::Invoke(BMessage* message)
{
    BMessage* source = message != nullptr ? message : Message();
    if (source == nullptr)
        return B_BAD_VALUE;
    // The additions go into a copy, as the control's own message is used again for the next
    // invocation and would otherwise gather a further set of fields each time.
    BMessage copy(*source);
    copy.AddInt64("when", system_time());
    copy.AddPointer("source", this);
    copy.AddInt32("be:value", value);
    // The keys held as the control was worked; by the time its target handles the message
    // they may be let go.
    copy.AddInt32("modifiers", static_cast<int32>(modifiers()));
    // Without a valid target the window is addressed directly, with the invoker's reply handler
    // and timeout still applied.
    if (!Messenger().IsValid() && Window() != nullptr)
        return BMessenger(Window()).SendMessage(&copy, HandlerForReply(), Timeout());
    return BInvoker::Invoke(&copy);
}
