/*
 * Draws every window picture with QPainter at run time, with antialiasing on. Tab images are drawn
 * at 16 pixels; the button pictures and the decorations at 32. The canvas helper gives each
 * picture a cleared square to draw on. The envelope helper draws the outlined rectangle with its
 * V-shaped flap, and the tray tab, the receive tab and the envelope decorations all reuse it. All
 * coordinates are pixels within that square.
 */
#include "shell/Icons.h"

#include <QPainter>
#include <QPainterPath>

namespace shell {

namespace Icons {
namespace {

// A new QPixmap's contents are undefined, so it is filled transparent first; anything left undrawn
// shows the tab or button behind it.
QPixmap canvas(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The flap's point sits at 60% of the height. For decoration's 26×17 rectangle at (3,8), the point
// is at x 16, y 8 + 10.2 = 18.2. The brush is cleared before the flap, so the open path is only
// stroked, not filled.
void envelope(QPainter& p, QRectF r, QColor paper, QColor line) {
    p.setPen(QPen(line, 1));
    p.setBrush(paper);
    p.drawRect(r);
    QPainterPath flap;
    flap.moveTo(r.topLeft());
    flap.lineTo(r.center().x(), r.top() + r.height() * 0.6);
    flap.lineTo(r.topRight());
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
}

}  // namespace

// Numbers 1 to 7 each have their own picture. Any other number, 8 but also 0 or a negative one,
// falls through to the folder of the default case.
QIcon tabImage(int number) {
    QPixmap pm = canvas(16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (number) {
    case 1: {  // main screen: a house
        p.setPen(QPen(QColor(0x60, 0x30, 0x10), 1));
        p.setBrush(QColor(0xd0, 0x40, 0x30));
        p.drawPolygon(QPolygonF({QPointF(1, 8), QPointF(8, 1.5), QPointF(15, 8)}));
        p.setBrush(QColor(0xf0, 0xe0, 0xb0));
        p.drawRect(QRectF(3.5, 8, 9, 6.5));
        p.setBrush(QColor(0x70, 0x50, 0x30));
        p.drawRect(QRectF(7, 10, 2.5, 4.5));
        break;
    }
    case 2: {  // the other mail: a tray
        p.setPen(QPen(QColor(0x30, 0x50, 0x80), 1));
        p.setBrush(QColor(0xa0, 0xc0, 0xf0));
        p.drawPolygon(QPolygonF({QPointF(1, 9), QPointF(5, 9), QPointF(6, 11), QPointF(10, 11), QPointF(11, 9),
                                 QPointF(15, 9), QPointF(15, 15), QPointF(1, 15)}));
        // The envelope takes rows 2 to 8, above the tray's top edge at row 9, so the two shapes do
        // not overlap.
        envelope(p, QRectF(4, 2, 8, 6), Qt::white, QColor(0x30, 0x50, 0x80));
        break;
    }
    case 3: {  // receive: an envelope with an arrow down
        // The envelope fills rows 6 to 15, which leaves rows 0 to 5 for the arrow; its tip ends at
        // 5.5.
        envelope(p, QRectF(1, 6, 14, 9), QColor(0xff, 0xf8, 0xe0), QColor(0x80, 0x60, 0x20));
        p.setPen(QPen(QColor(0x20, 0x90, 0x30), 2));
        p.drawLine(QPointF(8, 0.5), QPointF(8, 5));
        p.drawLine(QPointF(5.5, 3), QPointF(8, 5.5));
        p.drawLine(QPointF(10.5, 3), QPointF(8, 5.5));
        break;
    }
    case 4: {  // address book: a book
        p.setPen(QPen(QColor(0x20, 0x40, 0x20), 1));
        p.setBrush(QColor(0x40, 0x90, 0x50));
        p.drawRoundedRect(QRectF(2.5, 1.5, 11, 13), 1.5, 1.5);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5, 4, 6, 3));
        break;
    }
    case 5: {  // spam: a no-entry sign
        p.setPen(QPen(QColor(0xc0, 0x10, 0x10), 2));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        // The bar runs from (4,4) to (12,12), corner to corner inside the 13-pixel ring.
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        break;
    }
    case 6: {  // settings and history: a clock
        p.setPen(QPen(QColor(0x30, 0x30, 0x60), 1.2));
        p.setBrush(QColor(0xe8, 0xe8, 0xff));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        // Both hands start at the centre (8,8) of the 13-pixel face drawn at 1.5.
        p.drawLine(QPointF(8, 8), QPointF(8, 3.5));
        p.drawLine(QPointF(8, 8), QPointF(11.5, 9.5));
        break;
    }
    case 7: {  // new mail: a pen over a sheet
        p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2, 1.5, 10, 13));
        p.setPen(QPen(QColor(0x20, 0x40, 0xa0), 2.2));
        p.drawLine(QPointF(6, 12), QPointF(14.5, 3.5));
        break;
    }
    default: {  // a mailbox: a folder
        p.setPen(QPen(QColor(0x90, 0x70, 0x10), 1));
        p.setBrush(QColor(0xf8, 0xd0, 0x50));
        p.drawPolygon(QPolygonF(
            {QPointF(1, 3), QPointF(6, 3), QPointF(7.5, 5), QPointF(15, 5), QPointF(15, 14), QPointF(1, 14)}));
        break;
    }
    }
    // The icon holds only this one 16-pixel pixmap.
    return QIcon(pm);
}

QIcon exitPicture() {
    QPixmap pm = canvas(32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x90, 0x10, 0x10), 2));
    p.setBrush(QColor(0xe0, 0x40, 0x40));
    p.drawEllipse(QRectF(3, 3, 26, 26));
    // The cross uses a thicker white pen with round caps, so its ends are rounded over the red
    // disc.
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11, 11), QPointF(21, 21));
    p.drawLine(QPointF(21, 11), QPointF(11, 21));
    return QIcon(pm);
}

QIcon minimisePicture() {
    QPixmap pm = canvas(32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x20, 0x40, 0x80), 2));
    p.setBrush(QColor(0xc0, 0xd8, 0xf8));
    p.drawRoundedRect(QRectF(3, 5, 26, 22), 3, 3);
    p.setPen(QPen(QColor(0x20, 0x40, 0x80), 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9, 21), QPointF(23, 21));
    return QIcon(pm);
}

QIcon aquariumPicture() {
    QPixmap pm = canvas(32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x10, 0x50, 0x90), 1.5));
    p.setBrush(QColor(0x90, 0xd0, 0xf8));
    p.drawRoundedRect(QRectF(2, 6, 28, 22), 3, 3);
    QPainterPath fish;
    // The body is two cubic curves, from the nose at (8,17) to (22,17) and back. The tail is a
    // separate closed triangle starting at the body's end, and it is filled with the same orange
    // brush.
    fish.moveTo(8, 17);
    fish.cubicTo(12, 11, 19, 11, 22, 17);
    fish.cubicTo(19, 23, 12, 23, 8, 17);
    fish.moveTo(22, 17);
    fish.lineTo(27, 13);
    fish.lineTo(27, 21);
    fish.closeSubpath();
    p.setPen(QPen(QColor(0xa0, 0x40, 0x00), 1));
    p.setBrush(QColor(0xff, 0x90, 0x20));
    p.drawPath(fish);
    p.setBrush(Qt::black);
    // The eye is drawn after the body, so it lies on top of it.
    p.drawEllipse(QRectF(11, 15.5, 2, 2));
    return QIcon(pm);
}

QPixmap decoration(int n) {
    QPixmap pm = canvas(32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Only n 3 gets the bubble, with a fill alpha of 200 so the background shows through. Every
    // other n, including out-of-range values, gets an envelope, and only n 1 gets the yellowish
    // paper.
    if (n == 3) {  // the moving one: a bubble
        p.setPen(QPen(QColor(0x30, 0x80, 0xc0), 1.5));
        p.setBrush(QColor(0xd0, 0xf0, 0xff, 200));
        p.drawEllipse(QRectF(6, 6, 20, 20));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(11, 10, 5, 4));
    } else {  // envelopes
        envelope(p, QRectF(3, 8, 26, 17), n == 1 ? QColor(0xff, 0xf0, 0xc0) : QColor(0xe0, 0xf0, 0xd8),
                 QColor(0x70, 0x60, 0x30));
    }
    // Returned as a QPixmap, unlike the other pictures, which are QIcons.
    return pm;
}

}  // namespace Icons

}  // namespace shell
