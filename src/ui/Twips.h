#pragma once
#include <QRect>
#include <QWidget>

// Layout values are kept in twips, the screens' design unit; this is the one place they become pixels.
namespace ui {

// 1 pixel = 15 twips at 96 dpi.
inline constexpr int kTwipsPerPixel = 15;

inline constexpr int toPixels(double twips) {
    const double px = twips / kTwipsPerPixel;
    return static_cast<int>(px >= 0 ? px + 0.5 : px - 0.5);
}
inline constexpr int fromPixels(int pixels) { return pixels * kTwipsPerPixel; }

// A rectangle in twips: left, top, width, height.
struct Rect {
    double left = 0, top = 0, width = 0, height = 0;
    QRect toPixels() const {
        return QRect(ui::toPixels(left), ui::toPixels(top), ui::toPixels(width), ui::toPixels(height));
    }
    bool isEmpty() const { return width <= 0 && height <= 0; }
};

inline void place(QWidget* w, double left, double top, double width, double height) {
    w->setGeometry(Rect{left, top, width, height}.toPixels());
}
inline void place(QWidget* w, const Rect& r) { w->setGeometry(r.toPixels()); }

}  // namespace ui
