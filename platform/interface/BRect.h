// A rectangle whose edges are inside it: (0, 0, 99, 99) covers 100 by 100 pixels, so Width()
// is right - left and IntegerWidth() + 1 is the pixel count.
#pragma once

#include <cmath>

#include "platform/interface/BPoint.h"
#include "platform/support/SupportDefs.h"

// Stores four edges and derives sizes, corners, moved copies and overlaps from them. OffsetBy,
// OffsetTo and InsetBy change the rectangle and return it for chaining; the Copy forms run them on
// a temporary and leave the original as it was. Edges are not reordered or checked on
// construction, so code that may hold an inverted rectangle asks IsValid.
class BRect {
public:
    float left = 0.0f;
    float top = 0.0f;
    // Right and bottom start one below left and top, so a default rectangle is not valid and
    // covers no pixels.
    float right = -1.0f;
    float bottom = -1.0f;

    constexpr BRect() = default;
    constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    constexpr BRect(BPoint leftTop, BPoint rightBottom)
        : left(leftTop.x), top(leftTop.y), right(rightBottom.x), bottom(rightBottom.y)
    {
    }

    void Set(float l, float t, float r, float b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    constexpr float Width() const { return right - left; }
    constexpr float Height() const { return bottom - top; }
    // Rounds a fractional width up: edges 0 and 10.2 give 11.
    int32 IntegerWidth() const { return static_cast<int32>(std::ceil(right - left)); }
    int32 IntegerHeight() const { return static_cast<int32>(std::ceil(bottom - top)); }
    constexpr bool IsValid() const { return left <= right && top <= bottom; }
    constexpr BPoint LeftTop() const { return {left, top}; }
    constexpr BPoint RightBottom() const { return {right, bottom}; }
    constexpr BPoint LeftBottom() const { return {left, bottom}; }
    constexpr BPoint RightTop() const { return {right, top}; }

    BRect& OffsetBy(float dx, float dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    BRect& OffsetBy(BPoint delta) { return OffsetBy(delta.x, delta.y); }
    // Moves by the difference from the present corner, so the size is kept.
    BRect& OffsetTo(float x, float y) { return OffsetBy(x - left, y - top); }
    BRect& OffsetTo(BPoint to) { return OffsetTo(to.x, to.y); }
    BRect OffsetByCopy(float dx, float dy) const { return BRect(*this).OffsetBy(dx, dy); }
    BRect OffsetToCopy(float x, float y) const { return BRect(*this).OffsetTo(x, y); }
    // Each side moves, so (0, 0, 10, 10) inset by 3 becomes (3, 3, 7, 7). Negative amounts grow
    // the rectangle, and too large ones invert it.
    BRect& InsetBy(float dx, float dy)
    {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    BRect InsetByCopy(float dx, float dy) const { return BRect(*this).InsetBy(dx, dy); }

    constexpr bool Contains(BPoint p) const
    {
        return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
    }
    constexpr bool Contains(const BRect& r) const
    {
        return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
    }
    // Edges are inside, so rectangles that merely share an edge do intersect.
    constexpr bool Intersects(const BRect& r) const
    {
        return IsValid() && r.IsValid() && r.left <= right && r.right >= left && r.top <= bottom
               && r.bottom >= top;
    }
    // Rectangles that do not meet give an invalid result: (0, 0, 9, 9) and (20, 0, 29, 9) give
    // (20, 0, 9, 9).
    BRect operator&(const BRect& r) const
    {
        return BRect(std::fmax(left, r.left), std::fmax(top, r.top), std::fmin(right, r.right),
                     std::fmin(bottom, r.bottom));
    }
    // Both operands should be valid: joining a default rectangle to (10, 10, 20, 20) gives (0, 0,
    // 20, 20), which stretches to the origin.
    BRect operator|(const BRect& r) const
    {
        return BRect(std::fmin(left, r.left), std::fmin(top, r.top), std::fmax(right, r.right),
                     std::fmax(bottom, r.bottom));
    }
    constexpr bool operator==(const BRect& other) const = default;
};
