/*
 * Places a label on the left and a text view in the rest of the frame, split at divider. Text,
 * focus and editing belong to the text view; this class forwards to it and draws the label itself.
 * SetLabel measures the label anew and moves the split through SetDivider.
 */
#include "platform/interface/BTextControl.h"

#include "platform/interface/BTextView.h"

BTextControl::BTextControl(BRect frame, const char* name, const char* label,
                           const char* initialText, BMessage* message, uint32 resizingMode,
                           uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags)
{
    // Six units part label and text: at a font size of 10, "Name" takes 4 * 10 * 0.6 + 6 = 30. An
    // empty label leaves the whole width to the text.
    divider = Label()[0] != '\0' ? StringWidth(Label()) + 6 : 0;
    BRect bounds = Bounds();
    BRect field(divider, 0, bounds.right, bounds.bottom);
    textView = new BTextView(field, "_input_", field.OffsetToCopy(0, 0), B_FOLLOW_ALL,
                             B_WILL_DRAW | B_NAVIGABLE);
    textView->SetText(initialText);
    AddChild(textView);
    SetViewColor(kPanelBackground);
}

BTextControl::~BTextControl() = default;

void BTextControl::Draw(BRect /*updateRect*/)
{
    if (Label()[0] == '\0')
        return;
    SetHighColor(IsEnabled() ? make_color(0, 0, 0) : make_color(140, 140, 140));
    SetFontSize(11);
    DrawString(Label(), BRect(0, 0, divider - 1, Bounds().bottom), B_ALIGN_LEFT);
}

void BTextControl::MouseDown(BPoint /*where*/)
{
    MakeFocus(true);
}

void BTextControl::MakeFocus(bool focus)
{
    if (focus && !IsEnabled())
        return;
    textView->MakeFocus(focus);
}

void BTextControl::SetEnabled(bool enabled)
{
    // The field has to give up the focus here, since MakeSelectable does not take it away.
    if (!enabled)
        textView->MakeFocus(false);
    textView->MakeEditable(enabled);
    textView->MakeSelectable(enabled);
    BControl::SetEnabled(enabled);
}

void BTextControl::SetLabel(const char* label)
{
    BControl::SetLabel(label);
    SetDivider(Label()[0] != '\0' ? StringWidth(Label()) + 6 : 0);
}

void BTextControl::SetText(const char* text)
{
    textView->SetText(text);
}

const char* BTextControl::Text() const
{
    return textView->Text();
}

void BTextControl::SetDivider(float position)
{
    divider = position;
    BRect bounds = Bounds();
    textView->MoveTo(divider, 0);
    textView->ResizeTo(bounds.right - divider, bounds.Height());
    Invalidate();
}
