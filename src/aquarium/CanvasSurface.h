#pragma once

#include <QFont>
#include <QImage>
#include <QMap>
#include <QRect>

#include "AquariumSurface.h"

namespace vezevod {

// The window's persistent bitmap: what is drawn stays until drawn over. Remembers the
// area changed since it was last asked, so the window repaints only that.
class CanvasSurface : public AquariumSurface {
public:
    explicit CanvasSurface(QSize pixels);

    void setFont(const QFont& font) { font_ = font; }
    const QImage& image() const { return image_; }
    QRect takeDirty();

    void copyPicture(Pic source, const QRect& sourcePixels, const QPoint& destPixels) override;
    void setPoint(const QPointF& twips, const QColor& color) override;
    void circle(const QPointF& centreTwips, double radiusTwips, const QColor& color) override;
    void print(const QPointF& twips, const QString& text) override;

private:
    const QImage& source(Pic pic);

    QImage image_;
    QMap<Pic, QImage> sources_;
    QFont font_;
    QRect dirty_;
};

}  // namespace vezevod
