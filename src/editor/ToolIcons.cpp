/*
 * Draws the tool bar's icons in code. Shape keys are painted as outlines in a 16-unit square, with
 * the painter scaled to the pixel ratio. The three style keys are drawn as a bold letter at pixel
 * size instead. drawIcon makes one pixmap for one scale, and imlIcons gathers the 1× and 2×
 * pixmaps into a QIcon.
 */
#include "editor/ToolIcons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace editor {
namespace {

// Shapes are drawn in a 16-unit square. Outlines run along half units, so a one-unit pen fills whole
// pixels at 1× and, scaled, whole pixel pairs at 2×.
const QColor kInk(0x33, 0x33, 0x33);
const QColor kPaper(Qt::white);

void outline(QPainter& p, const QColor& fill) {
    // Square caps and miter joins keep outline corners square on the pixel grid; the fill becomes
    // the brush.
    p.setPen(QPen(kInk, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(fill);
}

void page(QPainter& p) {
    outline(p, kPaper);
    // The outline cuts the corner between 9.5 and 12.5; the polyline then draws the fold without a
    // fill.
    p.drawPolygon(QPolygonF({{3.5, 1.5}, {9.5, 1.5}, {12.5, 4.5}, {12.5, 14.5}, {3.5, 14.5}}));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({{9.5, 1.5}, {9.5, 4.5}, {12.5, 4.5}}));
}

void folder(QPainter& p) {
    outline(p, QColor(0xf2, 0xc9, 0x4c));
    p.drawPolygon(QPolygonF({{1.5, 3.5}, {6.5, 3.5}, {7.5, 5.5}, {14.5, 5.5}, {14.5, 13.5}, {1.5, 13.5}}));
    p.setPen(QPen(QColor(0xc9, 0x9a, 0x1e), 1));
    p.drawLine(QPointF(2.5, 7.5), QPointF(13.5, 7.5));
}

void floppy(QPainter& p) {
    outline(p, QColor(0x3b, 0x6f, 0xb6));
    p.drawPolygon(QPolygonF({{1.5, 1.5}, {12.5, 1.5}, {14.5, 3.5}, {14.5, 14.5}, {1.5, 14.5}}));
    p.setBrush(kPaper);
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    // These rectangles have no pen and lie on whole units, so they cover whole pixels inside the
    // outlines.
    p.fillRect(QRectF(5, 10, 6, 4), QColor(0xd8, 0xd8, 0xd8));
    p.fillRect(QRectF(9, 2, 2, 4), QColor(0x3b, 0x6f, 0xb6));
}

void printer(QPainter& p) {
    outline(p, kPaper);
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    outline(p, QColor(0x9a, 0xa4, 0xb0));
    p.drawRect(QRectF(1.5, 6.5, 13, 6));
    outline(p, kPaper);
    p.drawRect(QRectF(4.5, 10.5, 7, 4));
    // A single one-unit square: one pixel at 1×, four at 2×.
    p.fillRect(QRectF(12, 8, 1, 1), QColor(0x2e, 0xa0, 0x4b));
}

void scissors(QPainter& p) {
    // Only the scissors are antialiased: their diagonal blades cannot follow the pixel grid.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kInk, 1.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5.5, 9.5), QPointF(11.5, 1.0));
    p.drawLine(QPointF(10.5, 9.5), QPointF(4.5, 1.0));
    p.setPen(QPen(QColor(0xc0, 0x39, 0x2b), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(4.5, 12), 2.3, 2.3);
    p.drawEllipse(QPointF(11.5, 12), 2.3, 2.3);
}

void pages(QPainter& p) {
    outline(p, QColor(0xe8, 0xee, 0xf6));
    p.drawRect(QRectF(1.5, 1.5, 8, 10));
    outline(p, kPaper);
    p.drawRect(QRectF(6.5, 4.5, 8, 10));
    p.setPen(QPen(QColor(0x88, 0x88, 0x88), 1));
    // Three grey lines across the front sheet.
    for (double y : {7.5, 9.5, 11.5}) p.drawLine(QPointF(8.5, y), QPointF(12.5, y));
}

void clipboard(QPainter& p) {
    outline(p, QColor(0xb0, 0x7a, 0x3c));
    p.drawRect(QRectF(2.5, 2.5, 11, 12));
    outline(p, kPaper);
    p.drawRect(QRectF(4.5, 5.5, 7, 7));
    outline(p, QColor(0x9a, 0xa4, 0xb0));
    p.drawRect(QRectF(5.5, 1.5, 5, 3));
}

// A letter is drawn at the pixel size of the scale, so the font's own hinting keeps it sharp. All three are
// heavy enough to read at 16 pixels; the style shows in the slant and the line.
void letter(QPainter& p, int scale, const QString& text, bool italic, bool underline) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    // The painter is not scaled for letters, so the size is given in real pixels: 14 at 1×, 28 at
    // 2×.
    font.setPixelSize(14 * scale);
    font.setBold(true);
    font.setItalic(italic);
    font.setUnderline(underline);
    font.setHintingPreference(QFont::PreferFullHinting);
    p.setFont(font);
    p.setPen(kInk);
    // The centring box is the whole icon moved up by one pixel per scale.
    p.drawText(QRect(0, -scale, kIconSide * scale, kIconSide * scale), Qt::AlignCenter, text);
}

}  // namespace

QPixmap drawIcon(const QString& key, int scale) {
    // Built once; keys not in it fall through to the letter branches.
    static const QHash<QString, std::function<void(QPainter&)>> shapes = {
        {QStringLiteral("New"), page},        {QStringLiteral("Open"), folder},  {QStringLiteral("Save"), floppy},
        {QStringLiteral("Print"), printer},   {QStringLiteral("Cut"), scissors}, {QStringLiteral("Copy"), pages},
        {QStringLiteral("Paste"), clipboard},
    };
    // kIconSide × scale pixels a side, e.g. 32 × 32 at 2×, cleared to transparent so only the
    // drawn shape shows.
    QPixmap pixmap(kIconSide * scale, kIconSide * scale);
    pixmap.fill(Qt::transparent);
    {
        // The painter is scoped so that it ends before the pixel ratio is set and the pixmap is
        // returned.
        QPainter p(&pixmap);
        if (auto shape = shapes.find(key); shape != shapes.end()) {
            // Shapes are drawn in 16 units, so scaling by 2 maps them onto 32 pixels.
            p.scale(scale, scale);
            shape.value()(p);
        } else if (key == QStringLiteral("Bold")) {
            letter(p, scale, QStringLiteral("B"), false, false);
        } else if (key == QStringLiteral("Italic")) {
            letter(p, scale, QStringLiteral("I"), true, false);
        } else if (key == QStringLiteral("Underline")) {
            letter(p, scale, QStringLiteral("U"), false, true);
        }
    }
    // The ratio makes a 32-pixel map show at 16 device-independent pixels.
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

QIcon imlIcons(const QString& key) {
    static const QStringList keys = {QStringLiteral("New"),      QStringLiteral("Open"), QStringLiteral("Save"),
                                     QStringLiteral("Print"),    QStringLiteral("Cut"),  QStringLiteral("Copy"),
                                     QStringLiteral("Paste"),    QStringLiteral("Bold"), QStringLiteral("Italic"),
                                     QStringLiteral("Underline")};
    // An unknown key gets a null icon, not a pair of blank pixmaps.
    if (!keys.contains(key)) return {};
    QIcon icon;
    // QIcon picks between the two by the screen's pixel ratio.
    for (int scale : {1, 2}) icon.addPixmap(drawIcon(key, scale));
    return icon;
}

}  // namespace editor
