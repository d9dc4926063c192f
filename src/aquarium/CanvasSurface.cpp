#include "CanvasSurface.h"

#include <QPainter>

#include <cmath>
#include <cstring>

namespace vezevod {

namespace {
QPoint toPixels(const QPointF& twips) {
    return QPoint(int(std::floor(twips.x() / kTwipsPerPixel)), int(std::floor(twips.y() / kTwipsPerPixel)));
}
}  // namespace

CanvasSurface::CanvasSurface(QSize pixels) : image_(pixels, QImage::Format_RGB32) {
    image_.fill(Qt::black);
    dirty_ = image_.rect();
}

QRect CanvasSurface::takeDirty() {
    const QRect r = dirty_;
    dirty_ = QRect();
    return r;
}

const QImage& CanvasSurface::source(Pic pic) {
    auto it = sources_.find(pic);
    if (it == sources_.end()) it = sources_.insert(pic, paintPicture(pic).convertToFormat(QImage::Format_RGB32));
    return *it;
}

void CanvasSurface::copyPicture(Pic pic, const QRect& sourcePixels, const QPoint& destPixels) {
    // A plain row copy, like a source-copy blit: the whole water is 759 of these per pass.
    const QImage& src = source(pic);
    QRect from = sourcePixels.intersected(src.rect());
    QRect to(destPixels + (from.topLeft() - sourcePixels.topLeft()), from.size());
    const QRect clipped = to.intersected(image_.rect());
    if (clipped.isEmpty()) return;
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
    const int r = std::max(1, int(std::lround(radiusTwips / kTwipsPerPixel)));
    QPainter p(&image_);
    p.setPen(color);
    p.drawEllipse(c, r, r);
    dirty_ |= QRect(c - QPoint(r + 1, r + 1), QSize(2 * r + 3, 2 * r + 3)).intersected(image_.rect());
}

void CanvasSurface::print(const QPointF& twips, const QString& text) {
    QPainter p(&image_);
    p.setFont(font_);
    p.setPen(Qt::white);
    const QPoint at = toPixels(twips);
    QRect bounds = p.boundingRect(QRect(at, QSize(100000, 1000)), Qt::AlignLeft | Qt::AlignTop, text);
    p.drawText(bounds, Qt::AlignLeft | Qt::AlignTop, text);
    dirty_ |= bounds.intersected(image_.rect());
}

}  // namespace vezevod
