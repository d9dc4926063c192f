#pragma once

#include <QImage>
#include <QMap>
#include <QPoint>
#include <QWidget>

#include "Aquarium.h"
#include "CanvasSurface.h"

namespace vezevod {

// The window's drawing area: the persistent bitmap with the fish sprite, the mouth bubble
// and the fixed decoration shown over it. A left press anywhere drags the whole window.
class AquariumView : public QWidget {
    Q_OBJECT
public:
    AquariumView(const Aquarium& aquarium, const CanvasSurface& canvas, QWidget* parent = nullptr);

    // The pixel rectangle a sprite covers.
    static QRect pixelRect(const Sprite& sprite);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const QImage& picture(Pic pic);

    const Aquarium& aquarium_;
    const CanvasSurface& canvas_;
    QMap<Pic, QImage> pictures_;
    bool dragging_ = false;  // dragging by hand where the window manager cannot move the window
    QPoint dragOffset_;
};

}  // namespace vezevod
