// The timeline slider of the main window. Its value is the playback head; on top of the base
// slider it keeps a selection (head and tail frame numbers, -1 when unset) that it draws as a
// lighter band on the bar, coarse arrow-key steps with Control (5) and Option (29), and it
// takes the keyboard focus when clicked. The window decides the selection; the control only
// stores and draws it, and never redraws on its own when it changes.
#pragma once

#include "platform/interface/BSlider.h"

class ScrubView : public BSlider {
public:
    ScrubView(BRect frame, int32 minValue, int32 maxValue, uint32 resizingMode, uint32 flags);
    ~ScrubView() override;

    void MouseDown(BPoint where) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void DrawBar() override;

    int32 SelectionHead() const { return selectionHead; }
    int32 SelectionTail() const { return selectionTail; }
    void SetSelectionHead(int32 head) { selectionHead = head; }
    void SetSelectionTail(int32 tail) { selectionTail = tail; }
    void SetSelection(int32 head, int32 tail);
    // The first and the last frame of the clip: the smaller and the larger end.
    int32 InFrame() const;
    int32 OutFrame() const;

private:
    int32 selectionHead = -1;
    int32 selectionTail = -1;
};
