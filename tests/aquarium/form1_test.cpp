// The aquarium window: its caption, frame, menus, timers and font, and how a grumble and a
// feeding show on the persistent surface while the drawing loop stands still.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include "AquariumFakes.h"
#include "Form1.h"

using namespace vezevod;

namespace {

QApplication& formApp() {
    static int argc = 1;
    static char name[] = "form1_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own statics may outlive a static application object.
    static auto* instance = new QApplication(argc, argv);
    return *instance;
}

QAction* action(Form1& form, const char* name) { return form.findChild<QAction*>(QString::fromLatin1(name)); }

// Pure white pixels in the band where grumbles are printed.
int whiteInGrumbleBand(const QImage& canvas) {
    int n = 0;
    for (int y = 400; y < 430 && y < canvas.height(); ++y)
        for (int x = 60; x < canvas.width(); ++x) n += (canvas.pixel(x, y) & 0xffffff) == 0xffffff;
    return n;
}

}  // namespace

TEST(Form1, IsAFixedCaptionedTopmostWindowWithoutMinimiseOrMaximise) {
    formApp();
    Form1 form;
    EXPECT_EQ(form.objectName(), QStringLiteral("Form1"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("アジアアロワナ・・・幸福を呼ぶという観賞魚。"));
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    // The outer size less a 3-pixel border and a 19-pixel caption.
    EXPECT_EQ(form.size(), QSize(797 - 6, 597 - 6 - 19));
    EXPECT_EQ(form.view()->size(), form.canvas().image().size());
    EXPECT_EQ(form.aquarium().inner, form.view()->size() * 15) << "the walls are the drawing area's edges";
    EXPECT_EQ(form.windowIcon().pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32),
              paintIcon(16).convertToFormat(QImage::Format_ARGB32))
        << "the window shows the icon drawn for small sizes";
}

// The colours of sand and of the pebbles in it, and nothing else the scenery is painted with.
bool isSand(QRgb c) {
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    return r >= 100 && r > g && g > b && r - b >= 30 && r - b <= 80;
}

TEST(Form1, TheScenerySitsWhollyInsideTheWindowOnAFloorOfSand) {
    formApp();
    Form1 form;
    const int height = form.view()->height();
    // The strip and the decoration, where the window puts them; their lower rows fall outside it.
    struct Case {
        const char* what;
        Pic pic;
        int top;
    } cases[] = {{"strip", Pic::Picture1, 490}, {"decoration", Pic::Picture2, 528}};
    for (const auto& c : cases) {
        const QImage img = paintPicture(c.pic);
        const int visible = height - c.top;
        ASSERT_GT(visible, 10) << c.what;
        ASSERT_LT(visible, img.height()) << c.what;
        // The last four rows inside the window are the floor, and below it there is nothing but sand.
        int notSand = 0, firstRow = -1;
        for (int y = visible - 4; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (!isSand(img.pixel(x, y))) {
                    ++notSand;
                    if (firstRow < 0) firstRow = y;
                }
        EXPECT_EQ(notSand, 0) << c.what << ": " << visible
                              << " rows inside the window; something else than sand from row " << firstRow;
        // And above the sand, the scenery stands in water.
        int water = 0;
        for (int x = 0; x < img.width(); ++x) water += qBlue(img.pixel(x, 0)) > qRed(img.pixel(x, 0));
        EXPECT_GT(water, img.width() / 2) << c.what;
    }
}

TEST(Form1, HasTheFeedingGrumbleAndOperationMenus) {
    formApp();
    Form1 form;
    const QList<QAction*> top = form.menuBar()->actions();
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0]->text(), QStringLiteral("餌やり"));
    EXPECT_EQ(top[0], action(form, "mnuesa"));
    EXPECT_EQ(top[1]->text(), QStringLiteral("ぼやき "));
    EXPECT_EQ(top[2]->text(), QStringLiteral("操作"));
    ASSERT_TRUE(top[1]->menu() && top[2]->menu());
    EXPECT_EQ(top[1]->menu()->objectName(), QStringLiteral("mnuboyaki"));
    EXPECT_EQ(top[2]->menu()->objectName(), QStringLiteral("msousa"));
    const QList<QAction*> grumble = top[1]->menu()->actions();
    ASSERT_EQ(grumble.size(), 2);
    EXPECT_EQ(grumble[0]->text(), QStringLiteral("ぼやき ON"));
    EXPECT_EQ(grumble[0]->objectName(), QStringLiteral("mnuon"));
    EXPECT_EQ(grumble[1]->text(), QStringLiteral("ぼやき OFF"));
    EXPECT_EQ(grumble[1]->objectName(), QStringLiteral("mnuoff"));
    ASSERT_EQ(top[2]->menu()->actions().size(), 1);
    EXPECT_EQ(top[2]->menu()->actions()[0]->text(), QStringLiteral("終了"));
    EXPECT_EQ(top[2]->menu()->actions()[0]->objectName(), QStringLiteral("mEnd2"));

    action(form, "mnuoff")->trigger();
    EXPECT_EQ(form.aquarium().kiboyaki, 0);
    action(form, "mnuon")->trigger();
    EXPECT_EQ(form.aquarium().kiboyaki, 1);
}

TEST(Form1, RunsSevenTimersAtTheirIntervalsOnceShown) {
    formApp();
    Form1 form;
    struct Case {
        const char* name;
        int ms;
    } cases[] = {
        {"Timer1", 200},  {"Timer2", 1000}, {"Timer3", 1000},  {"Timer4", 50},
        {"Timer5", 1000}, {"Timer6", 2000}, {"Timer7", 30000},
    };
    for (const auto& c : cases) {
        auto* t = form.findChild<QTimer*>(QString::fromLatin1(c.name));
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->interval(), c.ms) << c.name;
        EXPECT_FALSE(t->isActive()) << c.name;
    }
    form.show();
    for (const auto& c : cases) EXPECT_TRUE(form.findChild<QTimer*>(QString::fromLatin1(c.name))->isActive()) << c.name;
}

TEST(Form1, PrintsInARoundedJapaneseFontOfFourteenAndAQuarterPoints) {
    formApp();
    const QFont font = Form1::aquariumFont();
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 14.25);
    const QString preferred = QStringLiteral("ＤＨＰまるもじ体");
    const QString expected = QFontDatabase::hasFamily(preferred) ? preferred : QStringLiteral("MotoyaLMaru");
    EXPECT_EQ(QFontInfo(font).family(), expected) << "the face is installed and not substituted";
    // Every character the window prints has a glyph in that face.
    const QFontMetrics metrics(font);
    QString all = kKiname + kGrumbleJoin;
    for (const QString& g : kGrumbles) all += g;
    for (QChar c : all) EXPECT_TRUE(metrics.inFont(c)) << QString(c).toStdString();
}

// Ink of a drawing on black: the sum of its pixels' brightness, and the box around it.
struct Ink {
    qint64 amount = 0;
    QRect box;
};
Ink inkOf(const QImage& img) {
    Ink ink;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (const int v = qGray(img.pixel(x, y))) {
                ink.amount += v;
                ink.box |= QRect(x, y, 1, 1);
            }
    return ink;
}

TEST(Form1, EveryGrumbleFitsWhollyInsideTheWindowInTheFontUsed) {
    formApp();
    for (int k = 0; k < 16; ++k) {
        // One draw for the start-up direction, one for the grumble.
        vezevod::testing::ScriptedRandom random({0.5f, (k + 0.5f) / 16});
        Form1 form(&random);
        form.Timer7_Timer();
        const QImage& shown = form.canvas().image();
        const Ink ink = inkOf(shown);

        // The same text in one line on a surface wide enough for it.
        CanvasSurface wide(QSize(3000, shown.height()));
        wide.setFont(form.canvas().font());
        wide.print(Aquarium::kGrumbleAt, kKiname + kGrumbleJoin + kGrumbles[size_t(k)]);
        const Ink whole = inkOf(wide.image());

        EXPECT_NEAR(double(ink.amount), double(whole.amount), whole.amount * 0.002) << k << ": every character drawn";
        EXPECT_LT(ink.box.right(), shown.width() - 10) << k << ": clear of the right edge";
        EXPECT_LT(ink.box.bottom(), 490) << k << ": above the scenery";
        EXPECT_GE(ink.box.left(), 1000 / 15) << k;
        // One full-width character from the edge is the limit of a line.
        const int em = QFontMetrics(form.canvas().font()).horizontalAdvance(QChar(0x3000));
        if (whole.box.right() >= shown.width() - 10) {
            EXPECT_GT(ink.box.height(), whole.box.height() + 10) << k << ": a long grumble takes a second line";
        }
        if (whole.box.right() < shown.width() - em) {
            EXPECT_EQ(ink.box, whole.box) << k << ": a grumble that fits stays on one line";
        }
    }
}

TEST(Form1, AGrumbleStaysReadableWhileTheDrawingLoopWaits) {
    formApp();
    Form1 form;
    form.show();  // starts the drawing loop with a first pass
    const int before = whiteInGrumbleBand(form.canvas().image());
    EXPECT_LT(before, 40) << "only a few white bubbles before the grumble";

    action(form, "mnuoff")->trigger();
    form.Timer7_Timer();
    EXPECT_FALSE(form.drawingLoop().suspended());
    EXPECT_EQ(whiteInGrumbleBand(form.canvas().image()), before);

    action(form, "mnuon")->trigger();
    form.Timer7_Timer();
    EXPECT_TRUE(form.drawingLoop().suspended());
    const int printed = whiteInGrumbleBand(form.canvas().image());
    EXPECT_GT(printed, before + 300) << "the grumble's text is on the surface";
    QTest::qWait(450);  // several loop intervals, while the fish keeps swimming
    EXPECT_TRUE(form.drawingLoop().suspended());
    EXPECT_GE(whiteInGrumbleBand(form.canvas().image()), printed) << "no background pass erased it";
}

TEST(Form1, TheRedAndYellowDotsShowBetweenDrawingPasses) {
    formApp();
    Form1 form;
    // Dots wholly inside the window: a castle window and a chest stud.
    const QPoint red = QPointF(4100, 7550).toPoint() / 15, yellow = QPointF(8900, 7900).toPoint() / 15;
    auto shows = [&](QPoint at, QRgb colour) {
        const QImage& img = form.canvas().image();
        for (int y = at.y() - 2; y <= at.y() + 2; ++y)
            for (int x = at.x() - 2; x <= at.x() + 2; ++x)
                if ((img.pixel(x, y) & 0xffffff) == (colour & 0xffffff)) return true;
        return false;
    };

    // The dot timers and a drawing pass falling due in one turn of the event loop.
    auto* loop = form.findChild<DrawingLoop*>();
    ASSERT_NE(loop, nullptr);
    form.Timer5_Timer();
    form.Timer6_Timer();
    loop->start();  // the loop's first pass, at once
    EXPECT_TRUE(shows(red, qRgb(255, 0, 0))) << "the pass in the same turn did not erase the red dots";
    EXPECT_TRUE(shows(yellow, qRgb(255, 255, 0)));
    QTest::qWait(150);  // the next pass
    EXPECT_FALSE(shows(red, qRgb(255, 0, 0))) << "and the next one did";
    EXPECT_FALSE(shows(yellow, qRgb(255, 255, 0)));

    // With all timers running, sample as a viewer would, between turns of the event loop, for
    // over two seconds: every red tick and at least one yellow tick.
    form.show();
    int samples = 0, redSeen = 0, yellowSeen = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2300) {
        QTest::qWait(5);
        ++samples;
        redSeen += shows(red, qRgb(255, 0, 0));
        yellowSeen += shows(yellow, qRgb(255, 255, 0));
    }
    EXPECT_GT(redSeen, 0) << samples << " samples";
    EXPECT_GT(yellowSeen, 0) << samples << " samples";
    EXPECT_LT(redSeen, samples / 2) << "the red dots blink: off most of the time";
    EXPECT_LT(yellowSeen, samples / 2) << "the yellow dots blink: off most of the time";
}

TEST(Form1, FeedingDrawsTheFrogAtTheTopWhenTheFeedingWaitEnds) {
    formApp();
    Form1 form;
    form.show();
    const QImage frog = paintPicture(Pic::kaeru).convertToFormat(QImage::Format_RGB32);
    // White bubbles may dot the frog; every other pixel must be the frog's.
    auto frogShown = [&] {
        const QImage shown = form.canvas().image().copy(300, 0, 41, 29);
        for (int y = 0; y < 29; ++y)
            for (int x = 0; x < 41; ++x)
                if (shown.pixel(x, y) != frog.pixel(x, y) && (shown.pixel(x, y) & 0xffffff) != 0xffffff) return false;
        return true;
    };
    ASSERT_FALSE(frogShown());
    QElapsedTimer clock;
    clock.start();
    action(form, "mnuesa")->trigger();
    EXPECT_EQ(form.aquarium().esaari, 1);
    EXPECT_TRUE(form.drawingLoop().suspended());
    ASSERT_TRUE(QTest::qWaitFor(frogShown, 3000));
    EXPECT_GT(clock.elapsed(), 500) << "the feeding wait holds up the pass that draws the frog";
}

TEST(Form1, ALeftPressAnywhereInTheWaterDragsTheWindowAndNoOtherButtonDoes) {
    formApp();
    Form1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QWidget* view = form.view();
    auto drag = [&](Qt::MouseButton button) {
        QTest::mousePress(view, button, {}, QPoint(300, 300));
        QMouseEvent move(QEvent::MouseMove, QPointF(350, 330), view->mapToGlobal(QPointF(350, 330)), Qt::NoButton,
                         button, {});
        QApplication::sendEvent(view, &move);
        QTest::mouseRelease(view, button, {}, QPoint(350, 330));
        // The pointer goes on with no button held.
        QMouseEvent after(QEvent::MouseMove, QPointF(400, 380), view->mapToGlobal(QPointF(400, 380)), Qt::NoButton,
                          Qt::NoButton, {});
        QApplication::sendEvent(view, &after);
    };
    const QPoint start = form.pos();
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        drag(button);
        EXPECT_EQ(form.pos(), start) << "button " << int(button);
    }
    drag(Qt::LeftButton);
    EXPECT_EQ(form.pos(), start + QPoint(50, 30)) << "and it stays put once the button is let go";
}
