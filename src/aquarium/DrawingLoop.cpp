#include "DrawingLoop.h"

namespace vezevod {

DrawingLoop::DrawingLoop(std::function<void()> pass, QObject* parent, int intervalMs)
    : QObject(parent), pass_(std::move(pass)) {
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, &DrawingLoop::tick);
}

void DrawingLoop::start() {
    timer_.start();
    tick();
}

void DrawingLoop::tick() {
    if (pending_ > 0) return;
    pass_();
}

void DrawingLoop::wait(int ms, std::function<void()> then) {
    ++pending_;
    // "More than ms" milliseconds, on a precise timer: waits are few, so this costs nothing.
    QTimer::singleShot(ms + 1, Qt::PreciseTimer, this, [this, then = std::move(then)] {
        if (then) then();
        if (--pending_ == 0 && timer_.isActive()) {
            timer_.start();  // the loop was overdue: draw now, then rest as usual
            pass_();
        }
    });
}

}  // namespace vezevod
