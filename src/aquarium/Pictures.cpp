#include "Pictures.h"

#include "Arowana.h"

#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

#include <cmath>

namespace vezevod {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kTile = 32;

// Where a picture box's top-left pixel lands in the window, so its water lines up with the tiles.
constexpr QPoint kStripAt{200, 490};
constexpr QPoint kDecorationCorner{-24, 528};

// Water colour at a tile position; periodic in 32 pixels both ways, so the tiles join seamlessly.
QRgb waterAt(int x, int y) {
    const double u = 2 * kPi * x / kTile, v = 2 * kPi * y / kTile;
    const double ripple = std::sin(u + 0.9 * std::sin(v)) + 0.6 * std::sin(2 * v + u) + 0.3 * std::sin(3 * u - v);
    const int r = 14 + int(3 * ripple), g = 62 + int(6 * ripple), b = 118 + int(9 * ripple);
    return qRgb(r, g, b);
}

// Fills an image with the water pattern as it appears at the given window offset.
void fillWater(QImage& img, QPoint at) {
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int wx = ((x + at.x()) % kTile + kTile) % kTile, wy = ((y + at.y()) % kTile + kTile) % kTile;
            row[x] = waterAt(wx, wy);
        }
    }
}

// A small deterministic generator, so every build paints the same pebbles and weeds.
struct Lcg {
    quint32 s;
    double next() {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 16777216.0;
    }
};

QImage blank(QSize size, bool opaque) {
    QImage img(size, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    img.fill(opaque ? Qt::black : Qt::transparent);
    return img;
}

QImage picBack() {
    QImage img = blank(pictureSizePixels(Pic::picBack), true);
    fillWater(img, QPoint(0, 0));
    return img;
}

void sand(QPainter& p, int width, int height, double top, quint32 seed) {
    QPainterPath dune;
    dune.moveTo(0, height);
    const auto ridge = [top](double x) { return top + 4 * std::sin(x / 37.0) + 2 * std::sin(x / 11.0 + 1); };
    for (int x = 0; x < width; x += 4) dune.lineTo(x, ridge(x));
    dune.lineTo(width, ridge(width));
    dune.lineTo(width, height);
    dune.closeSubpath();
    QLinearGradient g(0, top - 5, 0, height);
    g.setColorAt(0, QColor(214, 192, 140));
    g.setColorAt(1, QColor(150, 124, 84));
    p.fillPath(dune, g);
    Lcg rng{seed};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < width / 3; ++i) {
        const double x = rng.next() * width, y = top + 3 + rng.next() * (height - top);
        const int shade = 110 + int(rng.next() * 110);
        p.setBrush(QColor(shade, shade - 12 - int(rng.next() * 20), shade - 40));
        const double r = 0.8 + rng.next() * 2.4;
        p.drawEllipse(QPointF(x, y), r * 1.3, r);
    }
}

// A tuft of eelgrass blades growing from the sand.
void weeds(QPainter& p, double x0, double base, double height, int blades, quint32 seed) {
    Lcg rng{seed};
    for (int i = 0; i < blades; ++i) {
        const double x = x0 + rng.next() * 24 - 12, h = height * (0.6 + 0.4 * rng.next());
        const double lean = (rng.next() - 0.5) * 36, w = 2.2 + rng.next() * 2;
        QPainterPath blade;
        blade.moveTo(x - w / 2, base);
        blade.cubicTo(x - w / 2 + lean * 0.2, base - h * 0.5, x + lean * 0.6, base - h * 0.8, x + lean, base - h);
        blade.cubicTo(x + lean * 0.6 + w, base - h * 0.8, x + w / 2 + lean * 0.2, base - h * 0.5, x + w / 2, base);
        blade.closeSubpath();
        QLinearGradient g(x, base, x + lean, base - h);
        g.setColorAt(0, QColor(30, 90, 36));
        g.setColorAt(1, QColor(80 + int(rng.next() * 60), 170, 70));
        p.fillPath(blade, g);
    }
}

void rock(QPainter& p, const QRectF& r, quint32 seed) {
    Lcg rng{seed};
    QPainterPath path;
    const QPointF c = r.center();
    for (int i = 0; i <= 12; ++i) {
        const double a = kPi + i * kPi / 12;  // upper half only; the rest is in the sand
        const double k = 0.8 + 0.2 * rng.next();
        const QPointF pt(c.x() + std::cos(a) * r.width() / 2 * k, r.bottom() + std::sin(a) * r.height() * k);
        i == 0 ? path.moveTo(pt) : path.lineTo(pt);
    }
    path.closeSubpath();
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(150, 150, 140));
    g.setColorAt(1, QColor(70, 72, 70));
    p.setPen(QPen(QColor(45, 45, 45), 1));
    p.setBrush(g);
    p.drawPath(path);
}

// The scenery: a castle, a fir-like water plant, a treasure chest and a torii among eelgrass.
// The red and yellow dots drawn later land on the castle windows, the fir's tips, the chest's
// studs and the torii's lamps. The window shows only the top kStripShownRows rows of the strip
// (it sits low in the window), so everything stands in those, on sand that fills the rest.
constexpr int kStripShownRows = 63;
constexpr int kStripFloor = 46;  // where the sand begins, give or take its ripples

QImage picture1() {
    QImage img = blank(pictureSizePixels(Pic::Picture1), true);
    fillWater(img, kStripAt);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = img.width(), h = img.height();
    const int floor = kStripFloor;
    static_assert(kStripFloor + 12 < kStripShownRows, "the floor shows");

    weeds(p, 20, floor + 2, 44, 7, 11);
    weeds(p, 180, floor + 2, 40, 6, 12);
    weeds(p, 320, floor + 4, 46, 9, 13);
    weeds(p, 640, floor + 2, 42, 8, 14);
    weeds(p, 820, floor + 2, 46, 10, 15);
    weeds(p, 900, floor + 2, 36, 6, 16);

    // Castle with four windows and a door.
    QPainterPath castle;
    castle.addRect(60, 6, 88, 48);
    for (int x = 60; x < 148; x += 16) castle.addRect(x, 0, 9, 7);
    QLinearGradient stone(60, 0, 148, 0);
    stone.setColorAt(0, QColor(120, 110, 100));
    stone.setColorAt(0.5, QColor(170, 160, 140));
    stone.setColorAt(1, QColor(100, 92, 84));
    p.setPen(QPen(QColor(60, 55, 50), 1));
    p.setBrush(stone);
    p.drawPath(castle.simplified());
    p.setPen(QPen(QColor(90, 82, 74), 0.8));
    for (int y = 14; y < 54; y += 8) p.drawLine(QPointF(61, y), QPointF(147, y));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 24, 20));
    for (QPointF c : {QPointF(73, 13), QPointF(133, 13), QPointF(72, 43), QPointF(134, 43)})
        p.drawRoundedRect(QRectF(c.x() - 5, c.y() - 6, 10, 12), 5, 5);
    p.drawRoundedRect(QRectF(94, 32, 20, 22), 10, 10);

    // Fir-shaped plant.
    p.setBrush(QColor(70, 50, 30));
    p.drawRect(QRectF(240, 50, 6, 8));
    for (int tier = 0; tier < 3; ++tier) {
        const double top = tier * 16, half = 8 + tier * 7;
        QPainterPath t;
        t.moveTo(243, top);
        t.lineTo(243 + half + 4, top + 22);
        t.lineTo(243 - half - 4, top + 22);
        t.closeSubpath();
        QLinearGradient g(243, top, 243, top + 22);
        g.setColorAt(0, QColor(60, 160, 70));
        g.setColorAt(1, QColor(20, 90, 40));
        p.fillPath(t, g);
    }

    rock(p, QRectF(150, 38, 40, 12), 21);
    rock(p, QRectF(580, 38, 60, 14), 22);
    rock(p, QRectF(700, 40, 44, 10), 23);

    sand(p, w, h, floor, 7);

    // Treasure chest, lid ajar.
    QLinearGradient wood(385, 18, 385, 54);
    wood.setColorAt(0, QColor(150, 90, 40));
    wood.setColorAt(1, QColor(90, 50, 20));
    p.setPen(QPen(QColor(60, 30, 10), 1));
    p.setBrush(wood);
    p.drawRect(QRectF(386, 32, 74, 22));
    QPainterPath lid;
    lid.moveTo(386, 32);
    lid.lineTo(388, 18);
    lid.quadTo(423, 8, 462, 18);
    lid.lineTo(460, 32);
    lid.closeSubpath();
    p.drawPath(lid);
    p.setBrush(QColor(255, 215, 60));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(404, 30), 8, 3);
    p.drawEllipse(QPointF(422, 28), 9, 4);
    p.drawEllipse(QPointF(440, 30), 7, 3);
    p.setBrush(QColor(180, 150, 60));
    p.drawRect(QRectF(390, 21, 3, 33));
    p.drawRect(QRectF(452, 21, 3, 33));
    p.drawRect(QRectF(418, 38, 10, 9));

    // Torii gate.
    const QColor vermilion(210, 60, 30);
    p.setBrush(vermilion);
    p.drawRect(QRectF(497, 8, 7, 50));
    p.drawRect(QRectF(556, 8, 7, 50));
    p.drawRect(QRectF(489, 17, 82, 5));
    p.drawRect(QRectF(527, 10, 6, 8));
    QPainterPath kasagi;
    kasagi.moveTo(480, 2);
    kasagi.quadTo(530, 9, 580, 2);
    kasagi.lineTo(578, 9);
    kasagi.quadTo(530, 14, 482, 9);
    kasagi.closeSubpath();
    p.setBrush(QColor(40, 30, 30));
    p.drawPath(kasagi);

    sand(p, w, h, floor + 8, 8);  // a nearer ridge of sand covers the feet
    return img;
}

// The fixed decoration: a low mossy rock with weeds, on the sand in the bottom-left corner.
// Only its top kDecorationShownRows rows are inside the window.
constexpr int kDecorationShownRows = 25;

QImage picture2() {
    QImage img = blank(pictureSizePixels(Pic::Picture2), true);
    fillWater(img, kDecorationCorner);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const int floor = kDecorationShownRows - 11;
    weeds(p, 160, floor + 2, 14, 6, 31);
    rock(p, QRectF(30, 1, 110, floor + 3), 32);
    QPainterPath moss;
    moss.addEllipse(QRectF(58, 1, 44, 5));
    moss.addEllipse(QRectF(42, 5, 24, 4));
    p.fillPath(moss, QColor(70, 130, 60, 200));
    weeds(p, 22, floor + 2, 14, 5, 33);
    sand(p, img.width(), img.height(), floor, 34);
    return img;
}

QImage kaeru() {
    QImage img = blank(pictureSizePixels(Pic::kaeru), true);
    fillWater(img, QPoint(300, 0));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor dark(40, 110, 30), light(120, 200, 70), belly(210, 230, 150);
    p.setPen(QPen(dark, 1));
    // Hind legs folded at the sides, front legs forward.
    p.setBrush(QColor(80, 160, 50));
    p.drawEllipse(QRectF(2, 14, 13, 11));
    p.drawEllipse(QRectF(26, 14, 13, 11));
    p.drawEllipse(QRectF(0, 22, 10, 5));
    p.drawEllipse(QRectF(31, 22, 10, 5));
    p.drawEllipse(QRectF(10, 6, 6, 9));
    p.drawEllipse(QRectF(25, 6, 6, 9));
    QRadialGradient body(QPointF(20, 13), 14);
    body.setColorAt(0, light);
    body.setColorAt(1, QColor(60, 140, 40));
    p.setBrush(body);
    p.drawEllipse(QRectF(8, 6, 25, 19));
    p.setBrush(belly);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(14, 15, 13, 8));
    p.setBrush(dark);
    p.drawEllipse(QRectF(15, 10, 3, 2));
    p.drawEllipse(QRectF(23, 12, 3, 2));
    // Eyes on top of the head.
    for (double ex : {13.0, 28.0}) {
        p.setBrush(QColor(90, 170, 60));
        p.setPen(QPen(dark, 1));
        p.drawEllipse(QPointF(ex, 6), 4.5, 4.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(250, 240, 200));
        p.drawEllipse(QPointF(ex, 5.5), 3, 3);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(ex, 5.5), 1.6, 2);
    }
    p.setPen(QPen(dark, 1));
    p.drawArc(QRectF(14, 8, 13, 6), 200 * 16, 140 * 16);  // smile
    return img;
}

QImage fishFrame(int frame, bool toRight) {
    QImage img = blank(pictureSizePixels(Pic::Image2_0), false);
    {
        QPainter p(&img);
        paintArowana(p, frame == 0 ? -5 : 5, false);
    }
    return toRight ? img.mirrored(true, false) : img;
}

// The fish rising head-up to the right with its mouth open, the mouth near the frog's place.
QImage eating() {
    QImage img = blank(pictureSizePixels(Pic::Image5), false);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(188, 18);
    p.rotate(-42);
    p.scale(0.8, 0.8);
    p.scale(-1, 1);         // face right
    p.translate(-18, -52);  // the mouth of the left-facing drawing
    paintArowana(p, 3, true);
    return img;
}

QImage mouthBubble() {
    QImage img = blank(pictureSizePixels(Pic::Image4), false);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(img.width() / 2.0, img.height() / 2.0);
    QRadialGradient g(c, 13);
    g.setColorAt(0, QColor(200, 240, 255, 30));
    g.setColorAt(0.8, QColor(190, 235, 255, 90));
    g.setColorAt(1, QColor(230, 250, 255, 200));
    p.setBrush(g);
    p.setPen(QPen(QColor(220, 245, 255), 1.2));
    p.drawEllipse(c, 12.5, 12.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawEllipse(QPointF(c.x() - 5, c.y() - 5), 3, 2.2);
    return img;
}

QImage startSprite() {
    QImage img = blank(pictureSizePixels(Pic::Image1Start), false);
    const QImage fish = fishFrame(0, false).scaledToWidth(img.width(), Qt::SmoothTransformation);
    QPainter p(&img);
    p.drawImage(0, (img.height() - fish.height()) / 2, fish);
    return img;
}

}  // namespace

QSize pictureSizeTwips(Pic pic) {
    switch (pic) {
    case Pic::picBack: return {2400, 480};
    case Pic::Picture1: return {14100, 1500};
    case Pic::Picture2: return {3255, 1095};
    case Pic::kaeru: return {615, 435};
    case Pic::Image2_0:
    case Pic::Image2_1:
    case Pic::Image3_0:
    case Pic::Image3_1: return {4650, 1800};
    case Pic::Image5: return {3990, 2895};
    case Pic::Image4: return {435, 465};
    case Pic::Image1Start: return {1455, 1095};
    }
    return {};
}

QSize pictureSizePixels(Pic pic) { return pictureSizeTwips(pic) / kTwipsPerPixel; }

QImage paintPicture(Pic pic) {
    switch (pic) {
    case Pic::picBack: return picBack();
    case Pic::Picture1: return picture1();
    case Pic::Picture2: return picture2();
    case Pic::kaeru: return kaeru();
    case Pic::Image2_0: return fishFrame(0, false);
    case Pic::Image2_1: return fishFrame(1, false);
    case Pic::Image3_0: return fishFrame(0, true);
    case Pic::Image3_1: return fishFrame(1, true);
    case Pic::Image5: return eating();
    case Pic::Image4: return mouthBubble();
    case Pic::Image1Start: return startSprite();
    }
    return {};
}

namespace {

// The small icon, pixel by pixel: the whole fish in flat colours with a dark outline, head
// right, fan tail left, one eye, a barbel under the chin.
constexpr int kSmallIcon = 16;
constexpr const char* kSmallIconArt[kSmallIcon] = {
    "................", "................", "................", "......ooo.......",
    "oo...orrroooo...", "oro.ooglllllgoo.", "orroggllllllgwoo", ".orrgggggggggeeo",
    ".orrgggggggggggo", "orroggggggggggo.", "oro.oogggggggoo.", "oo...orrroooo.o.",
    "......ooo.....o.", "................", "................", "................",
};

QRgb smallIconColour(char c) {
    switch (c) {
    case 'o': return qRgb(70, 38, 10);     // outline
    case 'g': return qRgb(232, 176, 48);   // gold body
    case 'l': return qRgb(255, 226, 120);  // light along the back
    case 'r': return qRgb(224, 96, 36);    // fins and tail
    case 'e': return qRgb(10, 10, 10);     // eye
    case 'w': return qRgb(255, 255, 255);  // glint in the eye
    default: return qRgb(22, 72, 132);     // water
    }
}

QImage smallIcon() {
    QImage img(kSmallIcon, kSmallIcon, QImage::Format_ARGB32);
    for (int y = 0; y < kSmallIcon; ++y)
        for (int x = 0; x < kSmallIcon; ++x) img.setPixel(x, y, smallIconColour(kSmallIconArt[y][x]));
    for (QPoint corner : {QPoint(0, 0), QPoint(15, 0), QPoint(0, 15), QPoint(15, 15)})
        img.setPixel(corner, qRgba(0, 0, 0, 0));  // rounded a little, like the large icon
    return img;
}

}  // namespace

QImage paintIcon(int size) {
    // Up to twice the pixel art's size, the fish drawn for 16 pixels, enlarged without blur:
    // the painted fish scaled that far down is a gold smear.
    if (size <= 2 * kSmallIcon) return smallIcon().scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QImage img = blank(QSize(size, size), false);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(waterAt(8, 8)));
    p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
    // The front half of the fish, so the head and barbels read.
    const QImage fish = fishFrame(0, true).copy(110, 10, 200, 100);
    p.drawImage(QRectF(0, size * 0.2, size, size * 0.55), fish);
    return img;
}

QIcon aquariumIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(QPixmap::fromImage(paintIcon(size)));
    return icon;
}

}  // namespace vezevod
