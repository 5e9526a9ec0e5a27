// A rectangle of a window that draws and takes input. Views are plain objects of their window's
// thread: touch one only from that thread or with the window locked. Drawing calls are recorded
// (Draw replaces the record); the display server paints the record later on its own thread.
//
// Ownership: a view owns its children and deletes them; a window owns its views.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/app/BHandler.h"
#include "platform/interface/BRect.h"
#include "platform/interface/DrawOp.h"
#include "platform/interface/InterfaceDefs.h"

class BBitmap;
class BMessage;
class BWindow;

class BView : public BHandler {
public:
    BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
    ~BView() override;

    // Hooks, all on the window's thread.
    virtual void AttachedToWindow();
    virtual void AllAttached();
    virtual void DetachedFromWindow();
    virtual void Draw(BRect updateRect);
    virtual void MouseDown(BPoint where);
    virtual void MouseUp(BPoint where);
    virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
    virtual void KeyDown(const char* bytes, int32 numBytes);
    virtual void KeyUp(const char* bytes, int32 numBytes);
    virtual void FrameMoved(BPoint newPosition);
    virtual void FrameResized(float newWidth, float newHeight);
    virtual void MakeFocus(bool focus = true);
    void MessageReceived(BMessage* message) override;

    // The tree.
    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    bool RemoveSelf();
    int32 CountChildren() const { return static_cast<int32>(children.size()); }
    BView* ChildAt(int32 index) const;
    BView* Parent() const { return parent; }
    BView* FindView(const char* name) const;
    BWindow* Window() const { return window; }

    // Geometry: the frame in the parent's coordinates, the bounds in the view's own.
    BRect Frame() const { return frame; }
    BRect Bounds() const { return BRect(0, 0, frame.Width(), frame.Height()); }
    void MoveTo(BPoint where);
    void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
    void MoveBy(float dx, float dy);
    void ResizeTo(float width, float height);
    void ResizeBy(float dw, float dh);
    uint32 ResizingMode() const { return resizingMode; }
    void SetResizingMode(uint32 mode) { resizingMode = mode; }
    uint32 Flags() const { return flags; }
    void SetFlags(uint32 newFlags) { flags = newFlags; }
    BPoint ConvertToParent(BPoint point) const { return point + frame.LeftTop(); }
    BPoint ConvertFromParent(BPoint point) const { return point - frame.LeftTop(); }
    BRect ConvertToParent(BRect rect) const { return rect.OffsetByCopy(frame.left, frame.top); }
    BPoint ConvertToWindow(BPoint point) const;
    BPoint ConvertFromWindow(BPoint point) const;

    void Hide();
    void Show();
    // Hidden itself or through a parent.
    bool IsHidden() const;
    bool IsFocus() const;

    // Asks for Draw on the window's thread.
    void Invalidate();
    void Invalidate(BRect rect);

    // Drawing state and calls.
    void SetHighColor(rgb_color color) { highColor = color; }
    void SetHighColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { highColor = make_color(r, g, b, a); }
    rgb_color HighColor() const { return highColor; }
    void SetLowColor(rgb_color color) { lowColor = color; }
    void SetLowColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { lowColor = make_color(r, g, b, a); }
    rgb_color LowColor() const { return lowColor; }
    virtual void SetViewColor(rgb_color color);
    void SetViewColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { SetViewColor(make_color(r, g, b, a)); }
    rgb_color ViewColor() const { return viewColor; }
    void SetFontSize(float size) { fontSize = size; }
    float FontSize() const { return fontSize; }
    // An estimate for layout: the display server's font decides the drawn width.
    float StringWidth(const char* text) const;

    void MovePenTo(BPoint where) { pen = where; }
    void MovePenTo(float x, float y) { pen.Set(x, y); }
    BPoint PenLocation() const { return pen; }

    void FillRect(BRect rect, pattern fill = B_SOLID_HIGH);
    void StrokeRect(BRect rect, pattern stroke = B_SOLID_HIGH);
    void StrokeLine(BPoint start, BPoint end, pattern stroke = B_SOLID_HIGH);
    void StrokeLine(BPoint end, pattern stroke = B_SOLID_HIGH);
    void FillTriangle(BPoint p1, BPoint p2, BPoint p3, pattern fill = B_SOLID_HIGH);
    void DrawString(const char* text, BPoint where);
    void DrawString(const char* text);
    // Text aligned inside a box, for controls whose labels sit against an edge.
    void DrawString(const char* text, BRect box, alignment align);

    // Copies the bitmap's pixels into the view (the one copy that showing them needs) and
    // returns, so the caller may reuse the bitmap at once. Outside Draw the copy becomes the
    // view's picture, drawn under whatever Draw records; inside Draw it is one more call.
    void DrawBitmap(const BBitmap* bitmap);
    void DrawBitmap(const BBitmap* bitmap, BPoint where);
    void DrawBitmap(const BBitmap* bitmap, BRect destination);
    void DrawBitmapAsync(const BBitmap* bitmap) { DrawBitmap(bitmap); }
    void DrawBitmapAsync(const BBitmap* bitmap, BPoint where) { DrawBitmap(bitmap, where); }
    // Nothing is buffered between the view and the display server beyond the record.
    void Sync() const {}
    void Flush() const {}

    // What the display server paints: the view colour, the picture, then the recorded calls.
    const DrawOpList& DrawnOps() const { return ops; }
    const DrawOp* Picture() const { return picture.image != nullptr ? &picture : nullptr; }
    // Moves another view's recorded calls into this view's record, offset by the given amount
    // (for controls that draw through an offscreen view).
    void AppendOps(BView* from, BPoint offset = BPoint());
    void ClearOps();

protected:
    // Tells the window that what it shows changed; the display server syncs later.
    void Changed();

private:
    friend class BWindow;

    void SetWindow(BWindow* newWindow);
    void DrawIfNeeded();
    void ParentResized(float dw, float dh);
    void Record(DrawOp op);

    BRect frame;
    uint32 resizingMode;
    uint32 flags;
    BView* parent = nullptr;
    BWindow* window = nullptr;
    std::vector<BView*> children;
    bool hidden = false;
    bool needsDraw = true;
    bool drawing = false;

    rgb_color highColor = {0, 0, 0, 255};
    rgb_color lowColor = {255, 255, 255, 255};
    rgb_color viewColor = {255, 255, 255, 255};
    float fontSize = 12.0f;
    BPoint pen;

    DrawOpList ops;       // what the last Draw (and drawing since) recorded
    DrawOpList recording; // being recorded by a running Draw
    DrawOp picture;       // the last bitmap drawn outside Draw
    // The image of the picture before, whose memory the next picture reuses when nobody
    // holds it any more.
    std::shared_ptr<const ViewImage> spareImage;
};
