/*
 * Builds the aquarium window and runs the Aquarium in it. The constructor makes the menu actions,
 * works out the drawing area from the window's outer size, then creates the canvas, the Aquarium
 * (with the window as its Waiter), the drawing loop and the view, in that order, because each
 * needs the ones before it. Every timer handler, the feed action, each loop pass and each wait
 * continuation goes through act, which asks the view to repaint both where the fish and bubble
 * were and where they are now, plus the area the canvas marked as changed. The timers and the loop
 * start on the first show only.
 */
#include "Form1.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMenuBar>
#include <QScreen>
#include <QTime>

namespace vezevod {

namespace {
const QString kMenuFeed = QStringLiteral("餌やり");
const QString kMenuGrumble = QStringLiteral("ぼやき ");
const QString kMenuGrumbleOn = QStringLiteral("ぼやき ON");
const QString kMenuGrumbleOff = QStringLiteral("ぼやき OFF");
const QString kMenuOperation = QStringLiteral("操作");
const QString kMenuEnd = QStringLiteral("終了");
}  // namespace

QFont Form1::aquariumFont() {
    const QString preferred = QString::fromUtf8(kPreferredFont);
    QFont font(QFontDatabase::hasFamily(preferred) ? preferred : QString::fromUtf8(kFallbackFont));
    font.setPointSizeF(kFontPoints);
    return font;
}

Form1::Form1(RandomSource* random, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kForm1Caption);
    setWindowIcon(aquariumIcon());
    // ownRandom_ is declared before aquarium_, so it is destroyed after the Aquarium that holds a
    // reference to it.
    if (!random) {
        ownRandom_ = std::make_unique<ClockRandom>();
        random = ownRandom_.get();
    }

    mnuesa = menuBar()->addAction(kMenuFeed);
    mnuesa->setObjectName(QStringLiteral("mnuesa"));
    mnuboyaki = menuBar()->addMenu(kMenuGrumble);
    mnuboyaki->setObjectName(QStringLiteral("mnuboyaki"));
    mnuon = mnuboyaki->addAction(kMenuGrumbleOn);
    mnuon->setObjectName(QStringLiteral("mnuon"));
    mnuoff = mnuboyaki->addAction(kMenuGrumbleOff);
    mnuoff->setObjectName(QStringLiteral("mnuoff"));
    msousa = menuBar()->addMenu(kMenuOperation);
    msousa->setObjectName(QStringLiteral("msousa"));
    mEnd2 = msousa->addAction(kMenuEnd);
    mEnd2->setObjectName(QStringLiteral("mEnd2"));

    // The drawing area is what the frame and the menu bar leave of the outer size.
    const QSize outer = kOuterTwips / kTwipsPerPixel;
    const QSize client(outer.width() - 2 * kBorderPixels, outer.height() - 2 * kBorderPixels - kCaptionPixels);
    // The menu bar's hint height comes off the client height, so the canvas is exactly what the
    // view shows.
    const QSize area(client.width(), client.height() - menuBar()->sizeHint().height());

    canvas_ = std::make_unique<CanvasSurface>(area);
    canvas_->setFont(aquariumFont());
    // The Aquarium gets the same area in twips, so twip and pixel bounds agree.
    aquarium_ = std::make_unique<Aquarium>(*random, static_cast<Waiter&>(*this), area * kTwipsPerPixel);
    loop_ = new DrawingLoop([this] { act([this] { aquarium_->mainPass(*canvas_); }); }, this);
    view_ = new AquariumView(*aquarium_, *canvas_, this);
    view_->setObjectName(QStringLiteral("view"));
    setCentralWidget(view_);
    view_->setPalette(QPalette(Qt::white, Qt::black));
    // The fixed size is the client size; centring below uses the outer size, frame included.
    setFixedSize(client);

    connect(mnuesa, &QAction::triggered, this, [this] { act([this] { aquarium_->mnuesa(); }); });
    // The ON and OFF actions bypass act, so they trigger no repaint of their own.
    connect(mnuon, &QAction::triggered, this, [this] { aquarium_->mnuon(); });
    connect(mnuoff, &QAction::triggered, this, [this] { aquarium_->mnuoff(); });
    // Queued, so quit runs after the menu's signal handling has returned.
    connect(mEnd2, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    Timer1 = addTimer("Timer1", 200, &Form1::Timer1_Timer);
    Timer2 = addTimer("Timer2", 1000, &Form1::Timer2_Timer);
    Timer3 = addTimer("Timer3", 1000, &Form1::Timer3_Timer);
    Timer4 = addTimer("Timer4", 50, &Form1::Timer4_Timer);
    Timer5 = addTimer("Timer5", 1000, &Form1::Timer5_Timer);
    Timer6 = addTimer("Timer6", 2000, &Form1::Timer6_Timer);
    Timer7 = addTimer("Timer7", 30000, &Form1::Timer7_Timer);

    // load runs before any timer or the loop has started; they start in showEvent.
    aquarium_->load();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        move(avail.center() - QPoint(outer.width() / 2, outer.height() / 2));
    }
}

Form1::~Form1() = default;

QTimer* Form1::addTimer(const char* name, int intervalMs, void (Form1::*handler)()) {
    auto* t = new QTimer(this);
    t->setObjectName(QString::fromLatin1(name));
    t->setInterval(intervalMs);
    connect(t, &QTimer::timeout, this, handler);
    return t;
}

void Form1::Timer1_Timer() {
    act([this] { aquarium_->onTimer1(); });
}
void Form1::Timer2_Timer() {
    act([this] { aquarium_->onTimer2(QTime::currentTime().second()); });
}
void Form1::Timer3_Timer() {
    act([this] { aquarium_->onTimer3(); });
}
void Form1::Timer4_Timer() {
    act([this] { aquarium_->onTimer4(); });
}
void Form1::Timer5_Timer() {
    act([this] { aquarium_->onTimer5(*canvas_); });
}
void Form1::Timer6_Timer() {
    act([this] { aquarium_->onTimer6(*canvas_); });
}
void Form1::Timer7_Timer() {
    act([this] { aquarium_->onTimer7(*canvas_); });
}

void Form1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Showing the window again after hiding it would otherwise start everything twice.
    if (started_) return;
    started_ = true;
    for (QTimer* t : {Timer1, Timer2, Timer3, Timer4, Timer5, Timer6, Timer7}) t->start();
    loop_->start();
}

void Form1::wait(int ms, std::function<void()> then) {
    // The continuation also runs through act, so whatever it draws gets repainted.
    loop_->wait(ms, [this, then = std::move(then)] { act(then); });
}

void Form1::act(const std::function<void()>& job) {
    const Sprite& fish = aquarium_->Image1;
    const Sprite& bubble = aquarium_->Image4;
    // The rectangles from before the job let the old sprite positions be repainted from the
    // canvas; the bubble counts only while it is visible.
    QRegion dirty = AquariumView::pixelRect(fish);
    if (bubble.visible) dirty += AquariumView::pixelRect(bubble);
    job();
    dirty += AquariumView::pixelRect(fish);
    if (bubble.visible) dirty += AquariumView::pixelRect(bubble);
    dirty += canvas_->takeDirty();
    view_->update(dirty.intersected(view_->rect()));
}

}  // namespace vezevod
