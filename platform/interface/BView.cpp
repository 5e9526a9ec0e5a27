/*
 * Implements the view tree, its geometry and its drawing record. AddChild and RemoveChild pass the
 * window down the subtree through SetWindow, which runs the attach and detach hooks; ResizeTo
 * passes size changes down through ParentResized. Shape and text calls build a DrawOp from the
 * current colours, font size and pen and hand it to Record, which files it by whether Draw is
 * running. DrawIfNeeded runs Draw on views marked by Invalidate and swaps the finished record in,
 * and Changed tells the window that there is something new to show.
 */
#include "platform/interface/BView.h"

#include <algorithm>
#include <cstring>

#include "platform/app/BMessage.h"
#include "platform/interface/BBitmap.h"
#include "platform/interface/BWindow.h"

namespace {

// Drawing outside Draw appends to the record; past this many calls the oldest half goes, so
// a view that is drawn into for ever without Draw does not grow without bound.
constexpr size_t kMaxLooseOps = 4096;

// A copy of the bitmap's pixels, which the display server may read after the bitmap is
// used again. into is reused when nobody else holds it: a video view draws a large frame many
// times a second, and fresh memory for each would cost its page faults every time.
std::shared_ptr<const ViewImage> CopyBitmap(const BBitmap* bitmap,
                                            std::shared_ptr<const ViewImage> into)
{
    if (bitmap == nullptr || !bitmap->IsValid())
        return nullptr;
    ViewImage::Format format;
    switch (bitmap->ColorSpace()) {
        case B_RGB32:
        case B_RGBA32:
            format = ViewImage::kRGB32;
            break;
        case B_RGB16:
            format = ViewImage::kRGB16;
            break;
        default:
            return nullptr;  // only the two formats the system draws
    }
    // Only this thread can hand the image out (the window is locked), so one that is held
    // here alone stays so while it is filled.
    std::shared_ptr<ViewImage> image;
    // The caller moves its spare in, so the count is 1 unless somebody else still holds the image;
    // then a new one is made and the held pixels stay untouched.
    if (into != nullptr && into.use_count() == 1)
        image = std::const_pointer_cast<ViewImage>(into);
    else
        image = std::make_shared<ViewImage>();
    image->format = format;
    image->width = bitmap->Bounds().IntegerWidth() + 1;
    image->height = bitmap->Bounds().IntegerHeight() + 1;
    image->bytesPerRow = bitmap->BytesPerRow();
    const auto* bits = static_cast<const uint8*>(bitmap->Bits());
    image->bits.assign(bits, bits + static_cast<size_t>(image->bytesPerRow) * image->height);
    return image;
}

}  // namespace

BView::BView(BRect viewFrame, const char* name, uint32 mode, uint32 viewFlags)
    : BHandler(name), frame(viewFrame), resizingMode(mode), flags(viewFlags)
{
}

BView::~BView()
{
    // The derived part is already gone, so this view's DetachedFromWindow runs as the empty BView
    // version. Call RemoveSelf before delete where an override must run.
    if (parent != nullptr)
        parent->RemoveChild(this);
    while (!children.empty()) {
        BView* child = children.back();
        // Unlinks the child while it is still whole, so its own detach hook runs, and shortens the
        // list that the loop is emptying.
        RemoveChild(child);
        delete child;
    }
}

void BView::AttachedToWindow() {}

void BView::AllAttached() {}

void BView::DetachedFromWindow() {}

void BView::Draw(BRect /*updateRect*/) {}

void BView::MouseDown(BPoint /*where*/) {}

void BView::MouseUp(BPoint /*where*/) {}

void BView::MouseMoved(BPoint /*where*/, uint32 /*transit*/, const BMessage* /*dragMessage*/) {}

void BView::KeyDown(const char* /*bytes*/, int32 /*numBytes*/) {}

void BView::KeyUp(const char* /*bytes*/, int32 /*numBytes*/) {}

void BView::FrameMoved(BPoint /*newPosition*/) {}

void BView::FrameResized(float /*newWidth*/, float /*newHeight*/) {}

void BView::MessageReceived(BMessage* message)
{
    BHandler::MessageReceived(message);
}

void BView::MakeFocus(bool focus)
{
    if (window == nullptr)
        return;
    // Giving up the focus counts only for the view that has it, so a late MakeFocus(false) cannot
    // take it from another view.
    if (focus)
        window->SetFocus(this);
    else if (IsFocus())
        window->SetFocus(nullptr);
}

bool BView::IsFocus() const
{
    return window != nullptr && window->CurrentFocus() == this;
}

void BView::AddChild(BView* child, BView* before)
{
    if (child == nullptr || child->parent != nullptr || child == this)
        return;
    auto at = std::find(children.begin(), children.end(), before);
    children.insert(at, child);
    child->parent = this;
    if (window != nullptr) {
        // The links are set before this call, so the attach hooks can already use Parent and find
        // the siblings.
        child->SetWindow(window);
        child->Invalidate();
    }
    Changed();
}

bool BView::RemoveChild(BView* child)
{
    if (child == nullptr || child->parent != this)
        return false;
    if (window != nullptr) {
        // The child is still linked here, so its detach hooks can reach the parent. The search
        // below comes after them because a hook may have changed the list.
        window->ViewDetached(child);
        child->SetWindow(nullptr);
    }
    children.erase(std::find(children.begin(), children.end(), child));
    child->parent = nullptr;
    Changed();
    return true;
}

bool BView::RemoveSelf()
{
    return parent != nullptr && parent->RemoveChild(this);
}

BView* BView::ChildAt(int32 index) const
{
    if (index < 0 || index >= CountChildren())
        return nullptr;
    return children[index];
}

BView* BView::FindView(const char* viewName) const
{
    if (viewName == nullptr)
        return nullptr;
    for (BView* child : children) {
        if (strcmp(child->Name(), viewName) == 0)
            return child;
        if (BView* found = child->FindView(viewName))
            return found;
    }
    return nullptr;
}

void BView::SetWindow(BWindow* newWindow)
{
    // Children added by an AttachedToWindow hook already have the window when the loop below gets
    // to them; this stops a second attach.
    if (window == newWindow)
        return;
    if (window != nullptr) {
        // Detaching goes children first, and each hook runs while its view's window is still set.
        // A view that has a window is only detached here, so a move to another window takes two
        // calls.
        for (BView* child : children)
            child->SetWindow(nullptr);
        DetachedFromWindow();
        window->RemoveHandler(this);
        window = nullptr;
        return;
    }
    window = newWindow;
    window->AddHandler(this);
    needsDraw = true;
    AttachedToWindow();
    for (BView* child : children)
        child->SetWindow(newWindow);
    // Runs once the whole subtree has its window, while AttachedToWindow runs before the loop
    // hands it to the children.
    AllAttached();
}

BPoint BView::ConvertToWindow(BPoint point) const
{
    // Each step adds one frame's origin: (1, 1) in a view at (10, 20) whose topmost parent sits at
    // (5, 5) gives (16, 26).
    for (const BView* view = this; view != nullptr; view = view->parent)
        point = view->ConvertToParent(point);
    return point;
}

BPoint BView::ConvertFromWindow(BPoint point) const
{
    for (const BView* view = this; view != nullptr; view = view->parent)
        point = view->ConvertFromParent(point);
    return point;
}

void BView::MoveTo(BPoint where)
{
    if (where == frame.LeftTop())
        return;
    frame.OffsetTo(where);
    if (flags & B_FRAME_EVENTS)
        FrameMoved(where);
    // No Invalidate: recorded calls are in the view's own coordinates, which a move leaves alone.
    Changed();
}

void BView::MoveBy(float dx, float dy)
{
    MoveTo(frame.left + dx, frame.top + dy);
}

void BView::ResizeTo(float width, float height)
{
    float dw = width - frame.Width();
    float dh = height - frame.Height();
    if (dw == 0 && dh == 0)
        return;
    frame.right = frame.left + width;
    frame.bottom = frame.top + height;
    for (BView* child : children)
        child->ParentResized(dw, dh);
    if (flags & B_FRAME_EVENTS)
        FrameResized(width, height);
    Invalidate();
    Changed();
}

void BView::ResizeBy(float dw, float dh)
{
    ResizeTo(frame.Width() + dw, frame.Height() + dh);
}

void BView::ParentResized(float dw, float dh)
{
    BRect next = frame;
    // The low four bits choose the horizontal rule, the high four the vertical. If the parent
    // grows 20 wider, a view from 50 to 90 goes to 70 to 110 when it follows the right edge, 50 to
    // 110 when it follows both and 60 to 100 when centred.
    switch (resizingMode & 0x0f) {
        case B_FOLLOW_RIGHT:
            next.OffsetBy(dw, 0);
            break;
        case B_FOLLOW_LEFT_RIGHT:
            next.right += dw;
            break;
        case B_FOLLOW_H_CENTER:
            next.OffsetBy(dw / 2, 0);
            break;
        default:
            break;  // left, or none
    }
    switch (resizingMode & 0xf0) {
        case B_FOLLOW_BOTTOM:
            next.OffsetBy(0, dh);
            break;
        case B_FOLLOW_TOP_BOTTOM:
            next.bottom += dh;
            break;
        case B_FOLLOW_V_CENTER:
            next.OffsetBy(0, dh / 2);
            break;
        default:
            break;  // top, or none
    }
    MoveTo(next.LeftTop());
    ResizeTo(next.Width(), next.Height());
}

void BView::Hide()
{
    if (hidden)
        return;
    // A flag, not a count: one Show undoes any number of Hides.
    hidden = true;
    if (window != nullptr)
        window->ViewDetached(this);  // a hidden view cannot keep the focus
    Changed();
}

void BView::Show()
{
    if (!hidden)
        return;
    hidden = false;
    Invalidate();
    Changed();
}

bool BView::IsHidden() const
{
    for (const BView* view = this; view != nullptr; view = view->parent) {
        if (view->hidden)
            return true;
    }
    return false;
}

void BView::Invalidate()
{
    needsDraw = true;
    if (window != nullptr)
        window->ViewInvalidated();
}

void BView::Invalidate(BRect /*rect*/)
{
    // Draw always redraws the whole view, so a part is the whole.
    Invalidate();
}

void BView::SetViewColor(rgb_color color)
{
    viewColor = color;
    Changed();
}

float BView::StringWidth(const char* text) const
{
    if (text == nullptr)
        return 0;
    int32 characters = 0;
    for (const char* p = text; *p != '\0'; p++) {
        if ((static_cast<uint8>(*p) & 0xc0) != 0x80)
            characters++;
    }
    // Continuation bytes were not counted: "né" is 3 bytes but 2 characters, at size 10 an
    // estimate of 12.
    return characters * fontSize * 0.6f;
}

void BView::Record(DrawOp op)
{
    // No Changed here: DrawIfNeeded reports once, when the whole record is in place.
    if (drawing) {
        recording.push_back(std::move(op));
        return;
    }
    // Dropping 2048 at once, not one a call, means the list is shifted only once in 2048 calls.
    if (ops.size() >= kMaxLooseOps)
        ops.erase(ops.begin(), ops.begin() + kMaxLooseOps / 2);
    ops.push_back(std::move(op));
    Changed();
}

void BView::FillRect(BRect rect, pattern fill)
{
    if (!rect.IsValid())
        return;
    DrawOp op;
    op.kind = DrawOp::kFillRect;
    op.color = fill == B_SOLID_LOW ? lowColor : highColor;
    op.rect = rect;
    Record(std::move(op));
}

void BView::StrokeRect(BRect rect, pattern stroke)
{
    if (!rect.IsValid())
        return;
    DrawOp op;
    op.kind = DrawOp::kStrokeRect;
    op.color = stroke == B_SOLID_LOW ? lowColor : highColor;
    op.rect = rect;
    Record(std::move(op));
}

void BView::StrokeLine(BPoint start, BPoint end, pattern stroke)
{
    DrawOp op;
    op.kind = DrawOp::kLine;
    op.color = stroke == B_SOLID_LOW ? lowColor : highColor;
    op.a = start;
    op.b = end;
    // The pen follows, so repeated calls with only an end point draw a connected line.
    pen = end;
    Record(std::move(op));
}

void BView::StrokeLine(BPoint end, pattern stroke)
{
    StrokeLine(pen, end, stroke);
}

void BView::FillTriangle(BPoint p1, BPoint p2, BPoint p3, pattern fill)
{
    DrawOp op;
    op.kind = DrawOp::kTriangle;
    op.color = fill == B_SOLID_LOW ? lowColor : highColor;
    op.a = p1;
    op.b = p2;
    op.c = p3;
    Record(std::move(op));
}

void BView::DrawString(const char* text, BPoint where)
{
    if (text == nullptr)
        return;
    DrawOp op;
    op.kind = DrawOp::kString;
    op.color = highColor;
    op.a = where;
    op.text = text;
    op.fontSize = fontSize;
    // Advances by the estimated width, so the next DrawString without a position carries on from
    // about where this text ends.
    pen = BPoint(where.x + StringWidth(text), where.y);
    Record(std::move(op));
}

void BView::DrawString(const char* text)
{
    DrawString(text, pen);
}

void BView::DrawString(const char* text, BRect box, alignment align)
{
    if (text == nullptr)
        return;
    DrawOp op;
    op.kind = DrawOp::kString;
    op.color = highColor;
    op.rect = box;
    op.boxed = true;
    op.align = align;
    op.text = text;
    op.fontSize = fontSize;
    Record(std::move(op));
}

void BView::DrawBitmap(const BBitmap* bitmap)
{
    DrawBitmap(bitmap, pen);
}

void BView::DrawBitmap(const BBitmap* bitmap, BPoint where)
{
    if (bitmap == nullptr)
        return;
    BRect bounds = bitmap->Bounds();
    DrawBitmap(bitmap, bounds.OffsetToCopy(where.x, where.y));
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect destination)
{
    // The image before last is free again once the display server has let go of it; the
    // last one may still be on screen. Two in turn, so each picture is a new image.
    std::shared_ptr<const ViewImage> image = CopyBitmap(bitmap, std::move(spareImage));
    if (image == nullptr || !destination.IsValid())
        return;
    // Has to come before picture is overwritten: the image on show now becomes the memory that the
    // next call tries to reuse.
    if (!drawing)
        spareImage = picture.image;
    DrawOp op;
    op.kind = DrawOp::kImage;
    op.rect = destination;
    op.image = std::move(image);
    if (drawing) {
        recording.push_back(std::move(op));
        return;
    }
    // Replaces the last picture instead of joining ops, so frames do not pile up, and a later Draw
    // leaves it in place.
    picture = std::move(op);
    Changed();
}

void BView::AppendOps(BView* from, BPoint offset)
{
    if (from == nullptr || from == this)
        return;
    for (DrawOp& op : from->ops) {
        op.rect.OffsetBy(offset);
        op.a += offset;
        op.b += offset;
        op.c += offset;
        Record(std::move(op));
    }
    from->ops.clear();
}

void BView::ClearOps()
{
    ops.clear();
    Changed();
}

void BView::DrawIfNeeded()
{
    if (needsDraw) {
        // Cleared before Draw, so an Invalidate made inside Draw asks for another pass instead of
        // being lost.
        needsDraw = false;
        recording.clear();
        drawing = true;
        Draw(Bounds());
        drawing = false;
        // Until here ops kept the previous record; the swap replaces it whole, including loose
        // calls made since the last Draw.
        ops.swap(recording);
        recording.clear();
        Changed();
    }
    // Indexed, because a child's Draw may change the list, which would invalidate iterators.
    for (size_t i = 0; i < children.size(); i++)
        children[i]->DrawIfNeeded();
}

void BView::Changed()
{
    if (window != nullptr)
        window->ViewChanged();
}
