#include "AquariumView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <cmath>

namespace vezevod {

namespace {
const QPoint kDecorationAt = QPoint(-360, 7920) / kTwipsPerPixel;
}

AquariumView::AquariumView(const Aquarium& aquarium, const CanvasSurface& canvas, QWidget* parent)
    : QWidget(parent), aquarium_(aquarium), canvas_(canvas) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // the bitmap covers every pixel
    setFixedSize(canvas.image().size());
}

QRect AquariumView::pixelRect(const Sprite& sprite) {
    const auto px = [](int twips) { return int(std::floor(twips / double(kTwipsPerPixel))); };
    return QRect(QPoint(px(sprite.rect.left()), px(sprite.rect.top())), pictureSizePixels(sprite.picture));
}

const QImage& AquariumView::picture(Pic pic) {
    auto it = pictures_.find(pic);
    if (it == pictures_.end()) it = pictures_.insert(pic, paintPicture(pic));
    return *it;
}

void AquariumView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect area = event->rect();
    p.drawImage(area, canvas_.image(), area);
    for (const Sprite* s : {&aquarium_.Image1, &aquarium_.Image4}) {
        const QRect r = pixelRect(*s);
        if (s->visible && r.intersects(area)) p.drawImage(r.topLeft(), picture(s->picture));
    }
    const QRect deco(kDecorationAt, pictureSizePixels(Pic::Picture2));
    if (deco.intersects(area)) p.drawImage(deco.topLeft(), picture(Pic::Picture2));
}

void AquariumView::mousePressEvent(QMouseEvent* event) {
    // Only the left button drags: a system move started by another button would keep the
    // window on the pointer after that button is let go, until the next left click.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    QWidget* top = window();
    // Let the window manager move the window, as a press on the caption would.
    if (top->windowHandle() && top->windowHandle()->startSystemMove()) return;
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - top->pos();
}

void AquariumView::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton))
        window()->move(event->globalPosition().toPoint() - dragOffset_);
}

void AquariumView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging_ = false;
}

}  // namespace vezevod
