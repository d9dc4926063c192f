#pragma once

#include <QColor>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>

#include "Pictures.h"

namespace vezevod {

// The window's persistent drawing surface as the aquarium's routines see it.
// Picture copies are in pixels; points, circles and text in twips.
class AquariumSurface {
public:
    virtual ~AquariumSurface() = default;
    // Opaque copy of source pixels to a pixel position, clipped to the surface.
    virtual void copyPicture(Pic source, const QRect& sourcePixels, const QPoint& destPixels) = 0;
    virtual void setPoint(const QPointF& twips, const QColor& color) = 0;
    virtual void circle(const QPointF& centreTwips, double radiusTwips, const QColor& color) = 0;
    // Text in the window font and foreground colour; the point is the top-left of the text.
    virtual void print(const QPointF& twips, const QString& text) = 0;
};

}  // namespace vezevod
