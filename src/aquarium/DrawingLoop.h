#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

#include "Waiter.h"

namespace vezevod {

// The endless drawing loop, run by a timer instead of spinning: one pass, then a rest of
// kIntervalMs (by default). While any handler waits, no pass runs; the first pass comes as soon as the
// last wait is over.
class DrawingLoop : public QObject, public Waiter {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 100;

    explicit DrawingLoop(std::function<void()> pass, QObject* parent = nullptr, int intervalMs = kIntervalMs);

    void start();
    void wait(int ms, std::function<void()> then) override;
    bool suspended() const { return pending_ > 0; }

private:
    void tick();

    std::function<void()> pass_;
    QTimer timer_;
    int pending_ = 0;
};

}  // namespace vezevod
