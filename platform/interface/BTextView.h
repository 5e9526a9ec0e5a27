// Editable text with a selection. Keys edit it while it is editable; Enter in the text view of
// a BTextControl invokes that control instead of breaking the line. Offsets are in bytes and
// always fall on UTF-8 character boundaries.
#pragma once

#include <string>

#include "platform/interface/BView.h"

class BTextView : public BView {
public:
    BTextView(BRect frame, const char* name, BRect textRect,
              uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
              uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BTextView() override;

    void KeyDown(const char* bytes, int32 numBytes) override;
    void MouseDown(BPoint where) override;
    void MakeFocus(bool focus = true) override;

    void SetText(const char* text);
    const char* Text() const { return text.c_str(); }
    int32 TextLength() const { return static_cast<int32>(text.size()); }
    // Replaces the selection.
    void Insert(const char* text);
    void Insert(int32 offset, const char* text, int32 length);
    // Deletes the selection, or the given range.
    void Delete();
    void Delete(int32 start, int32 end);
    void Select(int32 start, int32 end);
    void SelectAll() { Select(0, TextLength()); }
    void GetSelection(int32* start, int32* end) const;

    void MakeEditable(bool editable = true);
    bool IsEditable() const { return editable; }
    void MakeSelectable(bool selectable = true);
    bool IsSelectable() const { return selectable; }
    void SetTextRect(BRect rect) { textRect = rect; }
    BRect TextRect() const { return textRect; }

private:
    int32 PreviousCharacter(int32 offset) const;
    int32 NextCharacter(int32 offset) const;
    int32 Boundary(int32 offset) const;

    std::string text;
    int32 selectionStart = 0;
    int32 selectionEnd = 0;
    bool editable = true;
    bool selectable = true;
    BRect textRect;
};
