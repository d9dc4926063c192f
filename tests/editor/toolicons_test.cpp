// The toolbar's icons: one drawing per scale, on the pixel grid.
#include "editor/ToolIcons.h"
#include "editor/TextEditor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSet>

namespace {

// Tallies pixel coverage by alpha. The three counts overlap: a fully opaque pixel counts as both
// opaque and solid. A pixel with alpha from 128 to 254 counts as both solid and partial.
struct Ink {
    int opaque = 0;   // pixels fully covered
    int solid = 0;    // pixels at least half covered
    int partial = 0;  // pixels partly covered: a blurred edge
};

// Walks every pixel and reads only its alpha. Alpha 255 adds to opaque and solid, 200 adds to
// solid and partial, 60 adds to partial alone, and 0 adds to nothing.
Ink ink(const QImage& image) {
    Ink counted;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            if (alpha >= 128) ++counted.solid;
            if (alpha == 255)
                ++counted.opaque;
            else if (alpha > 0)
                ++counted.partial;
        }
    return counted;
}

TEST(ToolIcons, EveryButtonHasAnIconForEachScale) {
    QSet<QByteArray> seen;
    for (const editor::ToolButton& button : editor::toolButtons()) {
        const QIcon icon = editor::imlIcons(button.key);
        ASSERT_FALSE(icon.isNull()) << button.key.toStdString();
        for (int scale : {1, 2}) {
            const QPixmap pixmap = icon.pixmap(QSize(editor::kIconSide, editor::kIconSide), qreal(scale));
            // The requested side is kIconSide at a device pixel ratio of 1 or 2, and it must come
            // back as 16 or 32 real pixels.
            EXPECT_EQ(pixmap.size(), QSize(16 * scale, 16 * scale)) << button.key.toStdString();
            EXPECT_EQ(pixmap.devicePixelRatio(), scale);
            const QImage image = pixmap.toImage();
            // The floor grows with the area. The icon needs more than 8 half-covered pixels at 1×
            // and more than 32 at 2×.
            EXPECT_GT(ink(image).solid, 8 * scale * scale) << button.key.toStdString() << " is nearly empty";
            // Keys the set on the raw image bytes, so two pixmaps with identical pixels collapse
            // into one entry.
            seen.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
        }
    }
    // Twenty entries means no pixmap, at either scale, matches any other button's pixmap or its
    // own other scale.
    EXPECT_EQ(seen.size(), 20) << "two buttons share a drawing";
    // TARNWICK_KEEP_ICONS=file.png: every icon at 1× (top) and 2× (below) in one picture, to look at.
    if (const QString keep = qEnvironmentVariable("TARNWICK_KEEP_ICONS"); !keep.isEmpty()) {
        // Gives each button a 40-pixel column. The 1× icon sits at y 4 and the 32-pixel 2× icon at
        // y 24, ending at 56 inside the 60-pixel height.
        QImage sheet(10 * 40, 60, QImage::Format_ARGB32);
        sheet.fill(QColor(0xdf, 0xe8, 0xf2));
        QPainter p(&sheet);
        int x = 4;
        for (const editor::ToolButton& button : editor::toolButtons()) {
            for (int scale : {1, 2}) {
                QPixmap pixmap = editor::drawIcon(button.key, scale);
                // Drops the ratio so the 2× pixmap is drawn at its 32 real pixels instead of being
                // shrunk to 16 logical ones.
                pixmap.setDevicePixelRatio(1);
                p.drawPixmap(x, scale == 1 ? 4 : 24, pixmap);
            }
            x += 40;
        }
        p.end();
        EXPECT_TRUE(sheet.save(keep));
    }
    // A key that no toolbar button uses yields a null icon instead of a fallback drawing.
    EXPECT_TRUE(editor::imlIcons(QStringLiteral("Find")).isNull());
}

TEST(ToolIcons, ShapesWithStraightEdgesHaveNoBlurredPixels) {
    for (const char* key : {"New", "Open", "Save", "Print", "Copy", "Paste"}) {
        for (int scale : {1, 2}) {
            const Ink counted = ink(editor::drawIcon(QString::fromLatin1(key), scale).toImage());
            // A partial count of zero means no pixel is antialiased, so every edge of these shapes
            // falls on whole pixels at both scales.
            EXPECT_EQ(counted.partial, 0) << key << " at " << scale << "x";
        }
    }
}

}  // namespace
