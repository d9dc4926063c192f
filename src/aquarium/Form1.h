#pragma once

#include <QFont>
#include <QMainWindow>
#include <QTimer>

#include <memory>

#include "Aquarium.h"
#include "AquariumView.h"
#include "CanvasSurface.h"
#include "DrawingLoop.h"
#include "RandomSource.h"

class QAction;
class QMenu;

namespace vezevod {

// The aquarium window: fixed size, centred, always on top, without minimise or maximise
// buttons. Its timers and menus drive the Aquarium; the drawing loop starts when it is shown.
class Form1 : public QMainWindow, private Waiter {
    Q_OBJECT
public:
    // Outer size of the window, and the frame a fixed single border with a caption takes of it.
    static constexpr QSize kOuterTwips{11955, 8955};
    static constexpr int kBorderPixels = 3;
    static constexpr int kCaptionPixels = 19;
    static constexpr const char* kPreferredFont = "ＤＨＰまるもじ体";
    static constexpr const char* kFallbackFont = "MotoyaLMaru";
    static constexpr double kFontPoints = 14.25;

    // Without a random source the window uses its own, seeded from the clock.
    explicit Form1(RandomSource* random = nullptr, QWidget* parent = nullptr);
    ~Form1() override;

    // The text font: the rounded face if installed, else a rounded face Debian ships.
    static QFont aquariumFont();

    Aquarium& aquarium() { return *aquarium_; }
    const CanvasSurface& canvas() const { return *canvas_; }
    const DrawingLoop& drawingLoop() const { return *loop_; }
    AquariumView* view() const { return view_; }

    // The timers' handlers, each repainting what it changed.
    void Timer1_Timer();
    void Timer2_Timer();
    void Timer3_Timer();
    void Timer4_Timer();
    void Timer5_Timer();
    void Timer6_Timer();
    void Timer7_Timer();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void wait(int ms, std::function<void()> then) override;
    // Runs a job of the aquarium and repaints what it changed.
    void act(const std::function<void()>& job);
    QTimer* addTimer(const char* name, int intervalMs, void (Form1::*handler)());

    std::unique_ptr<RandomSource> ownRandom_;
    std::unique_ptr<CanvasSurface> canvas_;
    std::unique_ptr<Aquarium> aquarium_;
    DrawingLoop* loop_ = nullptr;
    AquariumView* view_ = nullptr;
    bool started_ = false;

    QAction* mnuesa;   // feed the fish
    QMenu* mnuboyaki;  // grumbles on or off
    QAction* mnuon;
    QAction* mnuoff;
    QMenu* msousa;   // operation
    QAction* mEnd2;  // quit
    QTimer* Timer1;  // fish step
    QTimer* Timer2;  // note the second, new direction every 5 seconds
    QTimer* Timer3;  // launch the mouth bubble
    QTimer* Timer4;  // let the mouth bubble rise
    QTimer* Timer5;  // red dots
    QTimer* Timer6;  // yellow dots
    QTimer* Timer7;  // grumble
};

}  // namespace vezevod
