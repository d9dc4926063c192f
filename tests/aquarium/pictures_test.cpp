// The painted pictures have the sizes the window's layout is built on, and the copies onto
// the persistent surface land where they should, clipped at its edges.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QSet>

#include "CanvasSurface.h"
#include "Form1.h"
#include "Pictures.h"

using namespace vezevod;

namespace {

// Every test calls this first because painting pictures, icons and pixmaps needs a GUI
// application; the first call builds it and later calls return that same instance, so the tests
// may run in any order.
QGuiApplication& guiApp() {
    static int argc = 1;
    static char name[] = "pictures_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own statics may outlive a static application object.
    static auto* instance = new QGuiApplication(argc, argv);
    return *instance;
}

// Counts pixels with alpha above 20, so faint edge pixels do not count as covered; converting to
// ARGB32 first makes an image without an alpha channel count as fully covered. For example, 25
// such pixels in a 10 by 10 image give 0.25.
double coveredShare(const QImage& img) {
    const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) opaque += qAlpha(argb.pixel(x, y)) > 20;
    return double(opaque) / (argb.width() * argb.height());
}

}  // namespace

// The sizes are checked twice, once on the painted image and once on pictureSizePixels, so the
// size the layout is computed from matches what is actually drawn.
TEST(Pictures, HaveTheirListedSizesAndBoxesAreOpaqueWhileSpritesShowTheWater) {
    guiApp();
    struct Case {
        Pic pic;
        QSize pixels;
        bool box;
    } cases[] = {
        {Pic::picBack, {160, 32}, true},    {Pic::Picture1, {940, 100}, true},   {Pic::Picture2, {217, 73}, true},
        {Pic::kaeru, {41, 29}, true},       {Pic::Image2_0, {310, 120}, false},  {Pic::Image2_1, {310, 120}, false},
        {Pic::Image3_0, {310, 120}, false}, {Pic::Image3_1, {310, 120}, false},  {Pic::Image5, {266, 193}, false},
        {Pic::Image4, {29, 31}, false},     {Pic::Image1Start, {97, 73}, false},
    };
    for (const auto& c : cases) {
        const QImage img = paintPicture(c.pic);
        EXPECT_EQ(img.size(), c.pixels) << int(c.pic);
        EXPECT_EQ(pictureSizePixels(c.pic), c.pixels) << int(c.pic);
        const double share = coveredShare(img);
        // A box must cover every pixel, while a sprite must cover between a tenth and four fifths
        // of its area and leave its top-left corner fully transparent.
        if (c.box) {
            EXPECT_EQ(share, 1.0) << int(c.pic);
        } else {
            EXPECT_GT(share, 0.1) << int(c.pic) << ": something is drawn";
            EXPECT_LT(share, 0.8) << int(c.pic) << ": the water shows around it";
            EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << int(c.pic);
        }
    }
}

TEST(Pictures, RightFramesMirrorTheLeftOnesAndTheTwoFramesDiffer) {
    guiApp();
    // mirrored(true, false) flips left to right only, so each right-facing frame must equal its
    // left-facing frame pixel for pixel.
    EXPECT_EQ(paintPicture(Pic::Image3_0), paintPicture(Pic::Image2_0).mirrored(true, false));
    EXPECT_EQ(paintPicture(Pic::Image3_1), paintPicture(Pic::Image2_1).mirrored(true, false));
    // The two frames of one direction must differ, or the swimming would show no movement.
    EXPECT_NE(paintPicture(Pic::Image2_0), paintPicture(Pic::Image2_1));
}

TEST(Pictures, TheWaterTileJoinsSeamlessly) {
    guiApp();
    // Only the first 32 by 32 square of the strip is treated as the repeating tile.
    const QImage tile = paintPicture(Pic::picBack).copy(0, 0, 32, 32);
    // Neighbouring pixels across a seam differ no more than neighbours inside the tile.
    auto diff = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    };
    // inside keeps the largest colour step between horizontal or vertical neighbours within the
    // tile; seam keeps the largest step between column 31 and column 0, or row 31 and row 0, which
    // are the pixels that meet when tiles lie side by side.
    int inside = 0, seam = 0;
    for (int i = 0; i < 32; ++i) {
        for (int k = 0; k + 1 < 32; ++k)
            inside = std::max(
                {inside, diff(tile.pixel(k, i), tile.pixel(k + 1, i)), diff(tile.pixel(i, k), tile.pixel(i, k + 1))});
        seam = std::max({seam, diff(tile.pixel(31, i), tile.pixel(0, i)), diff(tile.pixel(i, 31), tile.pixel(i, 0))});
    }
    EXPECT_LE(seam, inside);
}

TEST(Pictures, TheSmallIconIsTheWholeFishInFlatColoursOutlinedAgainstTheWater) {
    guiApp();
    // Blurred or smoothed edges would blend many in-between colours, so at most eight distinct
    // ARGB values are allowed at each size.
    for (int size : {16, 24, 32}) {
        const QImage icon = paintIcon(size).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(icon.size(), QSize(size, size));
        QSet<QRgb> colours;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) colours.insert(icon.pixel(x, y));
        EXPECT_LE(colours.size(), 8) << size << ": flat colours, no blur";
    }
    const QImage icon = paintIcon(16).convertToFormat(QImage::Format_ARGB32);
    // The water colour is sampled near the top centre, and fully transparent pixels count as water
    // as well.
    const QRgb water = icon.pixel(8, 1);
    auto isWater = [&](int x, int y) { return icon.pixel(x, y) == water || qAlpha(icon.pixel(x, y)) == 0; };
    auto isOutline = [&](int x, int y) { return qGray(icon.pixel(x, y)) < 60 && qAlpha(icon.pixel(x, y)) == 255; };
    int fish = 0, bareEdges = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // A pixel that is neither water nor outline belongs to the fish; if any of its four
            // neighbours is water, the outline has a gap there. Neighbours outside the icon are
            // skipped, which is why rows 0 and 15 are checked separately below.
            if (isWater(x, y) || isOutline(x, y)) continue;
            ++fish;
            for (QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                const QPoint n = QPoint(x, y) + d;
                if (n.x() >= 0 && n.x() < 16 && n.y() >= 0 && n.y() < 16 && isWater(n.x(), n.y())) ++bareEdges;
            }
        }
    EXPECT_GT(fish, 40) << "a fish, not a speck";
    EXPECT_EQ(bareEdges, 0) << "the outline closes all round";
    for (int x = 0; x < 16; ++x) {
        EXPECT_TRUE(isWater(x, 0) && isWater(x, 15)) << x << ": water above and below the fish";
    }
}

TEST(Pictures, TheWindowIconHasItsOwnPictureForEachSmallSize) {
    guiApp();
    const QIcon icon = aquariumIcon();
    // Each size must be listed and must match paintIcon exactly, which fails if the icon scales
    // one larger picture down instead.
    for (int size : {16, 24, 32, 48}) {
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
        EXPECT_EQ(icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32),
                  paintIcon(size).convertToFormat(QImage::Format_ARGB32))
            << size;
    }
}

TEST(CanvasSurface, CopiesPixelsClipsAtTheEdgesAndReportsWhatChanged) {
    guiApp();
    CanvasSurface canvas(QSize(100, 60));
    // Empties whatever dirty area the new surface reports, so the next check sees only the copy.
    canvas.takeDirty();
    const QImage frog = paintPicture(Pic::kaeru).convertToFormat(QImage::Format_RGB32);

    canvas.copyPicture(Pic::kaeru, QRect(0, 0, 41, 29), QPoint(10, 5));
    EXPECT_EQ(canvas.image().copy(10, 5, 41, 29), frog);
    EXPECT_EQ(canvas.takeDirty(), QRect(10, 5, 41, 29));
    // takeDirty also resets the area, so a second call returns an empty rectangle.
    EXPECT_EQ(canvas.takeDirty(), QRect());

    // At (-20, -10), the 41 by 29 picture spans x from -20 to 20 and y from -10 to 18, so its
    // visible part is 21 by 19 and is taken from source offset (20, 10).
    canvas.copyPicture(Pic::kaeru, QRect(0, 0, 41, 29), QPoint(-20, -10));  // partly off the top-left
    EXPECT_EQ(canvas.image().copy(0, 0, 21, 19), frog.copy(20, 10, 21, 19));
    EXPECT_EQ(canvas.takeDirty(), QRect(0, 0, 21, 19));

    // On a 100 by 60 surface, 20 columns and 10 rows fit from (80, 50); the copy that lands wholly
    // off the surface adds nothing to the dirty area.
    canvas.copyPicture(Pic::kaeru, QRect(0, 0, 41, 29), QPoint(80, 50));  // partly off the bottom-right
    EXPECT_EQ(canvas.image().copy(80, 50, 20, 10), frog.copy(0, 0, 20, 10));
    canvas.copyPicture(Pic::kaeru, QRect(0, 0, 41, 29), QPoint(500, 500));  // wholly off
    EXPECT_EQ(canvas.takeDirty(), QRect(80, 50, 20, 10));

    // At 15 twips per pixel, x = 119 gives 7.93 and lands in pixel 7 rather than rounding to 8,
    // and y = 45 lands in pixel 3.
    canvas.setPoint(QPointF(15 * 7 + 14, 15 * 3), Qt::white);  // twips to the pixel they fall in
    EXPECT_EQ(canvas.image().pixel(7, 3), qRgb(255, 255, 255));
    // These fall in pixel columns -1 and 1059, outside the 100-pixel width, so they change nothing
    // and report nothing.
    canvas.setPoint(QPointF(-15, 100), Qt::white);
    canvas.setPoint(QPointF(15890, 100), Qt::white);
    EXPECT_EQ(canvas.takeDirty(), QRect(7, 3, 1, 1));
}

TEST(CanvasSurface, BreaksALongTextAfterThePunctuationThatEvensTheLinesAndLosesNothing) {
    guiApp();
    const QFontMetrics metrics(Form1::aquariumFont());
    // Widths are given in full-width spaces of the aquarium font, so the cases hold for whichever
    // face is installed.
    const int em = metrics.horizontalAdvance(QChar(0x3000));
    ASSERT_GT(em, 0);
    struct Case {
        const char* what;
        QString text;
        int ems;
        QStringList lines;
    } cases[] = {
        {"fits", QStringLiteral("まあ、何とかなりまっしゃろ！"), 14, {QStringLiteral("まあ、何とかなりまっしゃろ！")}},
        {"the most even of several breaks",
         QStringLiteral("ご主人様、さん。何か悩みでもあるような顔でんなあ。ひとつ、その悩みこのアロちゃんに・・・"),
         37,
         {QStringLiteral("ご主人様、さん。何か悩みでもあるような顔でんなあ。"),
          QStringLiteral("ひとつ、その悩みこのアロちゃんに・・・")}},
        {"the break keeps a full-width space at the end of the line",
         QStringLiteral("いや、ホンマ！！　ホンマですがな！"),
         12,
         {QStringLiteral("いや、ホンマ！！　"), QStringLiteral("ホンマですがな！")}},
        {"never between two marks",
         QStringLiteral("ホンマ！！ホンマ"),
         5,
         {QStringLiteral("ホンマ！！"), QStringLiteral("ホンマ")}},
        {"the first break that fits, when the rest needs more lines",
         QStringLiteral("ああああ、いいいいいいいい。うううう"),
         12,
         {QStringLiteral("ああああ、"), QStringLiteral("いいいいいいいい。"), QStringLiteral("うううう")}},
        {"no mark to break after",
         QStringLiteral("あいうえおかきくけこ"),
         4,
         {QStringLiteral("あいうえ"), QStringLiteral("おかきく"), QStringLiteral("けこ")}},
        {"narrower than a character", QStringLiteral("あい"), 0, {QStringLiteral("あ"), QStringLiteral("い")}},
        {"empty", QString(), 10, {QString()}},
    };
    for (const auto& c : cases) {
        const QStringList lines = CanvasSurface::breakLines(c.text, metrics, c.ems * em);
        EXPECT_EQ(lines, c.lines) << c.what;
        // Joining the lines must give back the text exactly, so a break may neither drop nor
        // insert characters.
        EXPECT_EQ(lines.join(QString()), c.text) << c.what;
        // Single-character lines are exempt from the width check, because at width zero each line
        // still carries one character.
        for (const QString& line : lines)
            if (line.size() > 1) {
                EXPECT_LE(metrics.horizontalAdvance(line), c.ems * em) << c.what;
            }
    }
}
