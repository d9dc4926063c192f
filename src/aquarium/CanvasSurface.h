#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QMap>
#include <QRect>
#include <QStringList>

#include "AquariumSurface.h"

namespace vezevod {

// The window's persistent bitmap: what is drawn stays until drawn over. Remembers the
// area changed since it was last asked, so the window repaints only that.
class CanvasSurface : public AquariumSurface {
public:
    explicit CanvasSurface(QSize pixels);

    void setFont(const QFont& font) { font_ = font; }
    const QFont& font() const { return font_; }
    const QImage& image() const { return image_; }
    QRect takeDirty();

    void copyPicture(Pic source, const QRect& sourcePixels, const QPoint& destPixels) override;
    void setPoint(const QPointF& twips, const QColor& color) override;
    void circle(const QPointF& centreTwips, double radiusTwips, const QColor& color) override;
    // A text too long for one line before the right edge goes on over further lines.
    void print(const QPointF& twips, const QString& text) override;

    // Splits text into lines of at most width pixels: where it must break, it breaks after the
    // punctuation mark or full-width space that makes the lines most even, and only where no
    // such break fits, after the last character that fits. The lines joined give the text back.
    static QStringList breakLines(const QString& text, const QFontMetrics& metrics, int width);

private:
    const QImage& source(Pic pic);

    QImage image_;
    QMap<Pic, QImage> sources_;
    QFont font_;
    QRect dirty_;
};

}  // namespace vezevod
