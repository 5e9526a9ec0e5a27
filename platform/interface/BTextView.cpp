/*
 * Keeps UTF-8 text in one string with a byte range as the selection; an empty range is the caret.
 * KeyDown turns keys into calls of Select, Insert and Delete, which snap offsets through Boundary,
 * update the text or the selection and report the change. The editable flag is tested in KeyDown
 * alone, so calls from code change read-only text too.
 */
#include "platform/interface/BTextView.h"

#include <algorithm>
#include <cstring>

#include "platform/interface/BTextControl.h"

namespace {

bool IsContinuation(char byte)
{
    // UTF-8 bytes after the first of a character have the form 10xxxxxx; ASCII and lead bytes
    // never match.
    return (static_cast<uint8>(byte) & 0xc0) == 0x80;
}

}  // namespace

BTextView::BTextView(BRect frame, const char* name, BRect rect, uint32 resizingMode,
                     uint32 flags)
    : BView(frame, name, resizingMode, flags), textRect(rect)
{
}

BTextView::~BTextView() = default;

int32 BTextView::Boundary(int32 offset) const
{
    offset = std::clamp(offset, 0, TextLength());
    // In "aé", bytes 61 C3 A9, offset 2 falls inside the é and goes back to 1. The two ends of the
    // text are boundaries already.
    while (offset > 0 && offset < TextLength() && IsContinuation(text[offset]))
        offset--;
    return offset;
}

int32 BTextView::PreviousCharacter(int32 offset) const
{
    if (offset <= 0)
        return 0;
    offset--;
    while (offset > 0 && IsContinuation(text[offset]))
        offset--;
    return offset;
}

int32 BTextView::NextCharacter(int32 offset) const
{
    if (offset >= TextLength())
        return TextLength();
    offset++;
    while (offset < TextLength() && IsContinuation(text[offset]))
        offset++;
    return offset;
}

void BTextView::SetText(const char* newText)
{
    text = newText != nullptr ? newText : "";
    selectionStart = selectionEnd = TextLength();
    Invalidate();
    Changed();
}

void BTextView::Insert(const char* insert)
{
    if (insert == nullptr)
        return;
    // Leaves the caret at the start of the removed range, which is where the next line inserts;
    // with no selection it changes nothing.
    Delete();
    Insert(selectionStart, insert, static_cast<int32>(strlen(insert)));
}

void BTextView::Insert(int32 offset, const char* insert, int32 length)
{
    if (insert == nullptr || length <= 0)
        return;
    offset = Boundary(offset);
    text.insert(static_cast<size_t>(offset), insert, static_cast<size_t>(length));
    selectionStart = selectionEnd = offset + length;
    Invalidate();
    Changed();
}

void BTextView::Delete()
{
    Delete(selectionStart, selectionEnd);
}

void BTextView::Delete(int32 start, int32 end)
{
    start = Boundary(start);
    // Both ends snap back, so Delete(0, 2) on "aé" removes only the a: end goes from 2 to 1.
    end = Boundary(end);
    if (start > end)
        std::swap(start, end);
    if (start == end)
        return;
    text.erase(static_cast<size_t>(start), static_cast<size_t>(end - start));
    selectionStart = selectionEnd = start;
    Invalidate();
    Changed();
}

void BTextView::Select(int32 start, int32 end)
{
    start = Boundary(start);
    end = Boundary(end);
    if (start > end)
        std::swap(start, end);
    selectionStart = start;
    selectionEnd = end;
    Changed();
}

void BTextView::GetSelection(int32* start, int32* end) const
{
    if (start != nullptr)
        *start = selectionStart;
    if (end != nullptr)
        *end = selectionEnd;
}

void BTextView::MakeEditable(bool makeEditable)
{
    editable = makeEditable;
    Changed();
}

void BTextView::MakeSelectable(bool makeSelectable)
{
    selectable = makeSelectable;
    Changed();
}

void BTextView::MakeFocus(bool focus)
{
    // Only taking the focus is refused; giving it up must still work for a view that is no longer
    // selectable.
    if (focus && !selectable)
        return;
    BView::MakeFocus(focus);
}

void BTextView::MouseDown(BPoint /*where*/)
{
    if (!selectable)
        return;
    MakeFocus(true);
}

void BTextView::KeyDown(const char* bytes, int32 numBytes)
{
    if (bytes == nullptr || numBytes < 1)
        return;
    // The parent's type alone is not enough: a text view added to a BTextControl by other code is
    // not its field, so Enter there breaks the line.
    auto* control = dynamic_cast<BTextControl*>(Parent());
    if (control != nullptr && control->TextView() != this)
        control = nullptr;
    switch (static_cast<uint8>(bytes[0])) {
        case B_ENTER:
            if (control != nullptr)
                control->Invoke();
            else if (editable)
                Insert("\n");
            return;
        case B_LEFT_ARROW:
            // An arrow first collapses a selection to the edge on its side; only a bare caret
            // moves by a character.
            if (selectionStart != selectionEnd)
                Select(selectionStart, selectionStart);
            else
                Select(PreviousCharacter(selectionStart), PreviousCharacter(selectionStart));
            return;
        case B_RIGHT_ARROW:
            if (selectionStart != selectionEnd)
                Select(selectionEnd, selectionEnd);
            else
                Select(NextCharacter(selectionEnd), NextCharacter(selectionEnd));
            return;
        case B_HOME:
            Select(0, 0);
            return;
        case B_END:
            Select(TextLength(), TextLength());
            return;
        case B_BACKSPACE:
            if (!editable)
                return;
            if (selectionStart != selectionEnd)
                Delete();
            else
                Delete(PreviousCharacter(selectionStart), selectionStart);
            return;
        case B_DELETE:
            if (!editable)
                return;
            if (selectionStart != selectionEnd)
                Delete();
            else
                Delete(selectionStart, NextCharacter(selectionStart));
            return;
        default:
            break;
    }
    // The cast matters: where char is signed, UTF-8 bytes from 0x80 up would be negative and be
    // dropped here as control keys.
    if (!editable || static_cast<uint8>(bytes[0]) < 0x20)
        return;  // other control keys (Tab, Escape, function keys) edit nothing
    Delete();
    Insert(selectionStart, bytes, numBytes);
}
