/*
 * Implements the aquarium's drawing surface on an RGB32 QImage that keeps whatever is drawn. Each
 * drawing call adds the pixels it touched to dirty_, and takeDirty hands that area over and clears
 * it. Twip positions become pixels by floor division. Pictures are painted once per Pic, converted
 * to RGB32 and cached, so copies can move raw 4-byte rows. print wraps long text with breakLines.
 */
#include "CanvasSurface.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vezevod {

namespace {
// Marks a line may end with, and marks a line may not start with.
bool breaksAfter(QChar c) { return QStringLiteral("、。，．！？!?,.　 ").contains(c); }
// A low surrogate is the second half of a pair, so a line never starts between its two halves.
bool mayNotStart(QChar c) {
    return QStringLiteral("、。，．！？!?,.・…～ー）」』】ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮ").contains(c) ||
           c.isLowSurrogate();
}

// Flooring sends negative twips to the pixel above or left rather than toward zero, so a point
// just off the top-left edge stays off the image.
QPoint toPixels(const QPointF& twips) {
    return QPoint(int(std::floor(twips.x() / kTwipsPerPixel)), int(std::floor(twips.y() / kTwipsPerPixel)));
}
}  // namespace

CanvasSurface::CanvasSurface(QSize pixels) : image_(pixels, QImage::Format_RGB32) {
    image_.fill(Qt::black);
    // The whole image starts dirty, so the first repaint shows the black fill.
    dirty_ = image_.rect();
}

QRect CanvasSurface::takeDirty() {
    const QRect r = dirty_;
    dirty_ = QRect();
    return r;
}

const QImage& CanvasSurface::source(Pic pic) {
    auto it = sources_.find(pic);
    // The conversion gives the same 4-byte pixels as image_, which the memcpy in copyPicture
    // relies on.
    if (it == sources_.end()) it = sources_.insert(pic, paintPicture(pic).convertToFormat(QImage::Format_RGB32));
    return *it;
}

void CanvasSurface::copyPicture(Pic pic, const QRect& sourcePixels, const QPoint& destPixels) {
    // A plain row copy, like a source-copy blit: the whole water is 759 of these per pass.
    const QImage& src = source(pic);
    QRect from = sourcePixels.intersected(src.rect());
    // For source (-5, 0) of size 10 x 10, from becomes (0, 0) of size 5 x 10 and the target moves
    // 5 pixels right.
    QRect to(destPixels + (from.topLeft() - sourcePixels.topLeft()), from.size());
    const QRect clipped = to.intersected(image_.rect());
    if (clipped.isEmpty()) return;
    // Clipping the target moves the source by the same amount, so the pixels still match.
    from.translate(clipped.topLeft() - to.topLeft());
    const size_t rowBytes = size_t(clipped.width()) * 4;
    for (int y = 0; y < clipped.height(); ++y) {
        std::memcpy(image_.scanLine(clipped.top() + y) + clipped.left() * 4,
                    src.constScanLine(from.top() + y) + from.left() * 4, rowBytes);
    }
    dirty_ |= clipped;
}

void CanvasSurface::setPoint(const QPointF& twips, const QColor& color) {
    const QPoint p = toPixels(twips);
    if (!image_.rect().contains(p)) return;
    reinterpret_cast<QRgb*>(image_.scanLine(p.y()))[p.x()] = color.rgb();
    dirty_ |= QRect(p, QSize(1, 1));
}

void CanvasSurface::circle(const QPointF& centreTwips, double radiusTwips, const QColor& color) {
    const QPoint c = toPixels(centreTwips);
    // The radius is at least one pixel; the dirty box adds one pixel each side for the pen.
    const int r = std::max(1, int(std::lround(radiusTwips / kTwipsPerPixel)));
    QPainter p(&image_);
    p.setPen(color);
    p.drawEllipse(c, r, r);
    dirty_ |= QRect(c - QPoint(r + 1, r + 1), QSize(2 * r + 3, 2 * r + 3)).intersected(image_.rect());
}

QStringList CanvasSurface::breakLines(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList lines;
    QString rest = text;
    while (rest.size() > 1 && metrics.horizontalAdvance(rest) > width) {
        int best = -1, bestLongest = 0;
        for (int i = 1; i < rest.size(); ++i) {
            const int head = metrics.horizontalAdvance(rest.left(i));
            if (head > width) break;
            // A break goes after a break mark and not before a mark that may not start a line. Of
            // those that fit, the one with the smallest longer half wins, and the later one on a
            // tie.
            if (!breaksAfter(rest[i - 1]) || mayNotStart(rest[i])) continue;
            const int longest = std::max(head, metrics.horizontalAdvance(rest.mid(i)));
            if (best < 0 || longest <= bestLongest) {
                best = i;
                bestLongest = longest;
            }
        }
        if (best < 0) {  // no mark to break after: as much as fits, at least one character
            best = 1;
            while (best < rest.size() && metrics.horizontalAdvance(rest.left(best + 1)) <= width) ++best;
            // The fallback never splits a surrogate pair.
            if (best < rest.size() && rest[best].isLowSurrogate()) --best;
            best = std::max(best, 1);
        }
        lines << rest.left(best);
        rest = rest.mid(best);
    }
    lines << rest;
    return lines;
}

void CanvasSurface::print(const QPointF& twips, const QString& text) {
    QPainter p(&image_);
    p.setFont(font_);
    p.setPen(Qt::white);
    const QFontMetrics metrics(font_);
    QPoint at = toPixels(twips);
    // One full-width character stays clear of the right edge.
    const int width = image_.width() - at.x() - metrics.horizontalAdvance(QChar(0x3000));
    for (const QString& line : breakLines(text, metrics, width)) {
        // The very large box keeps the painter from wrapping the line again.
        const QRect bounds = p.boundingRect(QRect(at, QSize(100000, 1000)), Qt::AlignLeft | Qt::AlignTop, line);
        p.drawText(bounds, Qt::AlignLeft | Qt::AlignTop, line);
        dirty_ |= bounds.intersected(image_.rect());
        at.ry() += metrics.lineSpacing() + metrics.height() / 4;  // a little air between the lines
    }
}

}  // namespace vezevod
