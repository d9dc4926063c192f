/*
 * Paints the arowana with QPainter in layers, back to front: tail and rear fins, body, scales
 * clipped to the body with a sheen, head and gill cover, the body outline, mouth, eye, barbels,
 * then the lower fins on top. swing is added to the y of the tail's and rear fins' free ends, and
 * open switches the mouth between a dark triangle and a line and moves the barbels' root.
 * Everything is in the caller's coordinates, so any transform already on the painter applies. The
 * render hint, pen and brush set here are left on the painter afterwards.
 */
#include "Arowana.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>

namespace vezevod {

// With swing 5 the tail tip moves from (307, 58) to (307, 63); with -5 it moves to (307, 53).
void paintArowana(QPainter& p, double swing, bool open) {
    p.setRenderHint(QPainter::Antialiasing);
    const double s = swing;

    // The alpha falls from 235 at the root to 190 at the edge, so the fins let some of what is
    // behind them show through.
    auto finBrush = [](QPointF a, QPointF b) {
        QLinearGradient g(a, b);
        g.setColorAt(0, QColor(235, 180, 70, 235));
        g.setColorAt(0.7, QColor(215, 120, 45, 215));
        g.setColorAt(1, QColor(190, 70, 35, 190));
        return g;
    };
    const QPen finEdge(QColor(130, 70, 20), 1);
    // The clip cuts each ray at the fin's outline, so roots and tips may lie outside the fin. save
    // and restore keep that clip and pen from reaching later drawing.
    auto rays = [&](const QPainterPath& fin, QPointF root, const QVector<QPointF>& tips) {
        p.save();
        p.setClipPath(fin);
        p.setPen(QPen(QColor(150, 80, 25, 160), 0.8));
        for (const QPointF& t : tips) p.drawLine(root, t);
        p.restore();
    };

    // Tail.
    QPainterPath tail;
    tail.moveTo(244, 49);
    // Only the free end's points take s; the root points at x 244 stay fixed, so the tail bends
    // where it meets the body.
    tail.cubicTo(268, 30 + s, 296, 30 + s, 307, 58 + s);
    tail.cubicTo(298, 88 + s, 270, 94 + s, 244, 71);
    tail.closeSubpath();
    p.setPen(finEdge);
    p.setBrush(finBrush(QPointF(244, 60), QPointF(306, 60 + s)));
    p.drawPath(tail);
    {
        QVector<QPointF> tips;
        // Eleven tips, 7.4 apart from y 24+s to 98+s and at x 310, past the tail's tip, so the
        // clipped rays reach all the way across the fin.
        for (int i = 0; i <= 10; ++i) tips << QPointF(310, 24 + s + i * 7.4);
        rays(tail, QPointF(238, 60), tips);
    }

    // Dorsal fin, far back.
    QPainterPath dorsal;
    dorsal.moveTo(180, 35);
    // The middle control point takes only 0.6 s and the tip the whole s, so the fin bends more
    // towards its tip.
    dorsal.cubicTo(200, 16, 232, 14 + s * 0.6, 262, 33 + s);
    dorsal.lineTo(248, 50);
    dorsal.closeSubpath();
    p.setBrush(finBrush(QPointF(200, 36), QPointF(250, 20)));
    p.drawPath(dorsal);
    rays(dorsal, QPointF(215, 50),
         {QPointF(190, 10), QPointF(210, 5), QPointF(230, 6), QPointF(250, 14), QPointF(268, 26)});

    // Anal fin, longer and lower.
    QPainterPath anal;
    anal.moveTo(150, 85);
    anal.cubicTo(176, 110, 222, 112 + s * 0.6, 263, 88 + s);
    anal.lineTo(246, 70);
    anal.closeSubpath();
    p.setBrush(finBrush(QPointF(190, 82), QPointF(230, 110)));
    p.drawPath(anal);
    rays(anal, QPointF(205, 70),
         {QPointF(160, 112), QPointF(185, 118), QPointF(210, 120), QPointF(235, 116), QPointF(262, 100)});

    // Body.
    QPainterPath body;
    // The tail and rear fins are already drawn, so the body covers their roots.
    body.moveTo(20, 45);
    body.cubicTo(38, 37, 70, 31, 112, 30);
    body.cubicTo(160, 29, 208, 35, 250, 49);
    body.lineTo(250, 71);
    body.cubicTo(214, 80, 168, 88, 118, 87);
    body.cubicTo(74, 86, 44, 76, 30, 63);
    body.cubicTo(23, 57, 18, 51, 20, 45);
    body.closeSubpath();
    // The vertical gradient spans y 30 to 88, about the body's full height, from a dark back to a
    // pale belly.
    QLinearGradient bodyFill(0, 30, 0, 88);
    bodyFill.setColorAt(0, QColor(96, 92, 48));
    bodyFill.setColorAt(0.22, QColor(205, 165, 70));
    bodyFill.setColorAt(0.5, QColor(248, 214, 120));
    bodyFill.setColorAt(0.8, QColor(240, 228, 190));
    bodyFill.setColorAt(1, QColor(220, 215, 200));
    p.setPen(Qt::NoPen);
    p.setBrush(bodyFill);
    p.drawPath(body);

    // Big scales in rows, laid from the tail forwards so each one overlaps the one behind it.
    p.save();
    p.setClipPath(body);
    const double sw = 24, sh = 16;
    // Columns go from x 258 down to 58 in steps of 17.28, so each later column is drawn over the
    // one behind it. Rows step 13.12, and odd rows are shifted 8.64 to the right to stagger the
    // scales.
    for (double x = 258; x >= 58; x -= sw * 0.72) {
        int row = 0;
        for (double y = 26; y <= 96; y += sh * 0.82, ++row) {
            const double cx = x + (row % 2 ? sw * 0.36 : 0);
            const QRectF r(cx - sw / 2, y - sh / 2, sw, sh);
            // t runs from 0 at y 30 to 1 at y 88: y below 41.6 gives the dark back colour, below
            // 70.6 gold, and the rest the pale belly.
            const double t = std::clamp((y - 30) / 58.0, 0.0, 1.0);
            const QColor base = t < 0.2   ? QColor(170, 150, 70)
                                : t < 0.7 ? QColor(240, 200, 100)
                                          : QColor(236, 226, 196);
            // Darker heart, bright rim: the large scales catch the light at their edges.
            QRadialGradient g(QPointF(cx - 3, y), sw * 0.55);
            // The centre sits 3 pixels in front of the scale, and the radius of 13.2 is a little
            // over half the scale's width, so the rim comes out lighter.
            g.setColorAt(0, base.darker(108));
            g.setColorAt(0.75, base);
            g.setColorAt(1, base.lighter(125));
            p.setBrush(g);
            p.setPen(QPen(QColor(160, 110, 40, 150), 0.8));
            p.drawEllipse(r);
        }
    }
    // A sheen along the upper flank.
    QLinearGradient sheen(0, 36, 0, 60);
    sheen.setColorAt(0, QColor(255, 255, 255, 0));
    sheen.setColorAt(0.5, QColor(255, 250, 220, 70));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    // The sheen is still inside the body clip, so it stops at the outline.
    p.fillRect(QRectF(50, 36, 200, 24), sheen);
    p.restore();

    // Head: plain gill cover in front of the scales.
    QPainterPath head;
    // The snout follows the same start point and last curve as the body, so the plain head covers
    // the scales exactly up to the gill line.
    head.moveTo(20, 45);
    head.cubicTo(34, 38, 48, 34, 62, 33);
    head.cubicTo(54, 48, 54, 66, 60, 80);
    head.cubicTo(46, 76, 36, 70, 30, 63);
    head.cubicTo(23, 57, 18, 51, 20, 45);
    head.closeSubpath();
    QLinearGradient headFill(0, 33, 0, 80);
    headFill.setColorAt(0, QColor(120, 110, 55));
    headFill.setColorAt(0.35, QColor(225, 185, 90));
    headFill.setColorAt(1, QColor(240, 230, 200));
    p.setBrush(headFill);
    p.setPen(Qt::NoPen);
    p.drawPath(head);
    p.setPen(QPen(QColor(140, 95, 35), 1.4));
    p.setBrush(Qt::NoBrush);
    QPainterPath gill;
    gill.moveTo(62, 34);
    gill.cubicTo(53, 48, 53, 66, 60, 80);
    p.drawPath(gill);

    // The body outline is drawn again after the head fill has covered it.
    p.setPen(QPen(QColor(120, 80, 30), 1.2));
    p.drawPath(body);

    // Mouth: a steep cleft from the snout; opened, the lower jaw drops.
    if (open) {
        QPainterPath gape;
        // The gape runs from the snout down to (16, 60); the open chin at (17, 60) sits at its
        // lower corner.
        gape.moveTo(19, 44);
        gape.lineTo(46, 55);
        gape.lineTo(16, 60);
        gape.closeSubpath();
        p.setBrush(QColor(90, 30, 30));
        p.setPen(QPen(QColor(120, 80, 30), 1.2));
        p.drawPath(gape);
    } else {
        p.setPen(QPen(QColor(110, 70, 25), 1.4));
        p.drawLine(QPointF(21, 46), QPointF(46, 56));
    }

    // Eye, large and high on the head.
    p.setPen(QPen(QColor(90, 60, 20), 1));
    p.setBrush(QColor(230, 200, 120));
    p.drawEllipse(QPointF(38, 45), 6.5, 6.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 15, 10));
    p.drawEllipse(QPointF(37, 45), 3.8, 3.8);
    p.setBrush(QColor(255, 255, 255, 220));
    p.drawEllipse(QPointF(35.8, 43.6), 1.2, 1.2);

    // Two barbels from the tip of the lower jaw, pointing forward.
    const QPointF chin = open ? QPointF(17, 60) : QPointF(21, 52);
    p.setPen(QPen(QColor(120, 85, 35), 1.8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath b1, b2;
    b1.moveTo(chin);
    // Both end points have negative x offsets, which point forward because the fish faces left.
    b1.cubicTo(chin + QPointF(-6, -2), chin + QPointF(-12, -6), chin + QPointF(-17, -12));
    b2.moveTo(chin);
    b2.cubicTo(chin + QPointF(-6, 1), chin + QPointF(-13, -1), chin + QPointF(-19, -5));
    p.drawPath(b1);
    p.drawPath(b2);

    // Pectoral and pelvic fins over the body.
    QPainterPath pectoral;
    pectoral.moveTo(62, 72);
    // The fin's tip moves by -0.5 s, against the tail's swing.
    pectoral.cubicTo(78, 88, 98, 100 - s * 0.5, 120, 103 - s * 0.5);
    pectoral.cubicTo(102, 92, 86, 80, 72, 70);
    pectoral.closeSubpath();
    p.setPen(finEdge);
    p.setBrush(finBrush(QPointF(62, 72), QPointF(120, 103)));
    p.drawPath(pectoral);
    rays(pectoral, QPointF(60, 70), {QPointF(120, 96), QPointF(122, 104), QPointF(116, 110)});
    QPainterPath pelvic;
    pelvic.moveTo(128, 86);
    pelvic.cubicTo(136, 96, 146, 102, 156, 102);
    pelvic.cubicTo(150, 94, 144, 89, 140, 86);
    pelvic.closeSubpath();
    p.setBrush(finBrush(QPointF(128, 86), QPointF(156, 102)));
    p.drawPath(pelvic);
}

}  // namespace vezevod
