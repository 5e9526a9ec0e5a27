/*
 * Paints a view from copies of its drawing and turns mouse events into messages for it. SetContent
 * stores the copies and asks for a repaint; paintEvent later lays down the view colour, then the
 * picture, then the recorded operations, the last two through Paint. The mouse handlers first hand
 * the held modifiers to the owner, then post to the view through the owner's queue.
 */
#include "platform/interface/qt/QtViewWidget.h"

#include <cmath>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include "platform/interface/InputMessages.h"
#include "platform/interface/qt/QtKeys.h"
#include "platform/interface/qt/QtWindow.h"

namespace {

// Halves go up for either sign: 2.5 gives 3 and -2.5 gives -2. A bare cast would cut towards zero,
// so shapes left of or above the origin would round differently.
int Pixel(float value)
{
    return static_cast<int>(std::floor(value + 0.5f));
}

QColor Color(rgb_color color)
{
    return QColor(color.red, color.green, color.blue, color.alpha);
}

// The platform's rectangles hold their edges: (0, 0, 9, 9) covers 10 by 10 pixels.
QRect Rect(const BRect& rect)
{
    // The edges are rounded first and the size is taken from them: 0.4 to 9.6 gives 0 to 10, so 11
    // pixels. Rounding the width by itself could leave gaps between neighbours.
    int left = Pixel(rect.left);
    int top = Pixel(rect.top);
    return QRect(left, top, Pixel(rect.right) - left + 1, Pixel(rect.bottom) - top + 1);
}

BPoint Where(const QMouseEvent* event)
{
    return BPoint(static_cast<float>(event->position().x()),
                  static_cast<float>(event->position().y()));
}

}  // namespace

QtViewWidget::QtViewWidget(QtWindow* window, BMessenger target, QWidget* parent)
    : QWidget(parent), owner(window), view(target)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::ClickFocus);
}

void QtViewWidget::SetContent(rgb_color color, const DrawOp* newPicture, const DrawOpList& newOps)
{
    viewColor = color;
    // Without a new picture the old one must be cleared, or paintEvent would go on drawing it
    // under the new operations.
    picture = newPicture != nullptr ? *newPicture : DrawOp();
    ops = newOps;
    update();
}

void QtViewWidget::Paint(QPainter& painter, const DrawOp& op)
{
    switch (op.kind) {
        case DrawOp::kFillRect:
            painter.fillRect(Rect(op.rect), Color(op.color));
            break;
        case DrawOp::kStrokeRect: {
            QRect r = Rect(op.rect);
            QColor c = Color(op.color);
            painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
            painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
            painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
            painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), c);
            break;
        }
        case DrawOp::kLine: {
            // Both ends are drawn; straight lines as one-pixel rectangles, so no pen rule
            // can shift or shorten them.
            int x0 = Pixel(op.a.x), y0 = Pixel(op.a.y), x1 = Pixel(op.b.x), y1 = Pixel(op.b.y);
            // From (2, 5) to (8, 5) this fills 7 by 1 pixels, since QRect counts both corners. min
            // and max put the corners in order; a line given from right to left would otherwise
            // make an invalid rectangle.
            if (x0 == x1 || y0 == y1) {
                painter.fillRect(QRect(QPoint(std::min(x0, x1), std::min(y0, y1)),
                                       QPoint(std::max(x0, x1), std::max(y0, y1))),
                                 Color(op.color));
                break;
            }
            QPen pen(Color(op.color));
            pen.setWidth(1);
            pen.setCapStyle(Qt::SquareCap);
            painter.setPen(pen);
            painter.drawLine(x0, y0, x1, y1);
            break;
        }
        case DrawOp::kTriangle: {
            QPolygon triangle;
            triangle << QPoint(Pixel(op.a.x), Pixel(op.a.y)) << QPoint(Pixel(op.b.x), Pixel(op.b.y))
                     << QPoint(Pixel(op.c.x), Pixel(op.c.y));
            painter.setPen(Color(op.color));
            painter.setBrush(Color(op.color));
            painter.drawPolygon(triangle);
            painter.setBrush(Qt::NoBrush);
            break;
        }
        case DrawOp::kString: {
            QFont font = painter.font();
            // Qt takes only pixel sizes above zero, so a tiny or zero size becomes 1.
            font.setPixelSize(std::max(1, Pixel(op.fontSize)));
            painter.setFont(font);
            painter.setPen(Color(op.color));
            QString text = QString::fromUtf8(op.text.c_str());
            if (!op.boxed) {
                painter.drawText(QPointF(op.a.x, op.a.y), text);
                break;
            }
            int flags = Qt::AlignVCenter | Qt::TextSingleLine;
            flags |= op.align == B_ALIGN_RIGHT ? Qt::AlignRight
                     : op.align == B_ALIGN_CENTER ? Qt::AlignHCenter : Qt::AlignLeft;
            painter.drawText(Rect(op.rect), flags, text);
            break;
        }
        case DrawOp::kImage: {
            if (op.image == nullptr)
                break;
            // A QImage over a foreign buffer does not own it: the pixels must stay alive and
            // unchanged until drawImage returns.
            const ViewImage& image = *op.image;
            // Wraps the copy the view made; no second copy of the pixels.
            QImage wrapped(image.bits.data(), image.width, image.height, image.bytesPerRow,
                           image.format == ViewImage::kRGB16 ? QImage::Format_RGB16
                                                             : QImage::Format_RGB32);
            painter.drawImage(Rect(op.rect), wrapped);
            break;
        }
    }
}

void QtViewWidget::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // An alpha of 0 means no background: what lies behind the widget stays visible.
    if (viewColor.alpha != 0)
        painter.fillRect(rect(), Color(viewColor));
    if (picture.image != nullptr)
        Paint(painter, picture);
    for (const DrawOp& op : ops)
        Paint(painter, op);
}

void QtViewWidget::mousePressEvent(QMouseEvent* event)
{
    uint32 held = QtKeys::Modifiers(event->modifiers());
    owner->NoteModifiers(held);
    // QWidget's own double-click handler calls this one, so the second press comes in here too,
    // with only its type to tell it apart.
    int32 clicks = event->type() == QEvent::MouseButtonDblClick ? 2 : 1;
    owner->Post(view, InputMessages::MouseDown(Where(event), held, clicks,
                                               static_cast<int32>(event->buttons())));
    // An ignored event would go on to the parent widget, whose view would then get a press that
    // was not its own.
    event->accept();
}

void QtViewWidget::mouseMoveEvent(QMouseEvent* event)
{
    uint32 held = QtKeys::Modifiers(event->modifiers());
    owner->NoteModifiers(held);
    owner->Post(view, InputMessages::MouseMoved(Where(event), held,
                                                static_cast<int32>(event->buttons())));
    event->accept();
}

void QtViewWidget::mouseReleaseEvent(QMouseEvent* event)
{
    uint32 held = QtKeys::Modifiers(event->modifiers());
    owner->NoteModifiers(held);
    owner->Post(view, InputMessages::MouseUp(Where(event), held));
    event->accept();
}

void QtViewWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    owner->Post(view, BMessage(B_VIEW_EXPOSED));
}
