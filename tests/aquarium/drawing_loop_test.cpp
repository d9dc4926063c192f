// The drawing loop stands still while a handler waits, and draws as soon as the last wait ends.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <vector>

#include "DrawingLoop.h"

using namespace vezevod;

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "drawing_loop_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own statics may outlive a static application object.
    static auto* instance = new QCoreApplication(argc, argv);
    return *instance;
}

struct Recorder {
    QElapsedTimer clock;
    std::vector<qint64> passes;  // ms since the clock started
    Recorder() { clock.start(); }
    void pass() { passes.push_back(clock.elapsed()); }
    int passesBetween(qint64 from, qint64 to) const {
        int n = 0;
        for (qint64 t : passes) n += t >= from && t < to;
        return n;
    }
};

}  // namespace

TEST(DrawingLoop, DrawsAtOnceAndThenOncePerInterval) {
    app();
    Recorder rec;
    DrawingLoop loop([&] { rec.pass(); }, nullptr, 100);
    loop.start();
    EXPECT_EQ(rec.passes.size(), 1u) << "the first pass does not wait for the timer";
    QTest::qWait(550);
    EXPECT_GE(rec.passes.size(), 4u);
    EXPECT_LE(rec.passes.size(), 7u);
}

TEST(DrawingLoop, NoPassWhileAnyWaitRunsAndOneRightAfterTheLastEnds) {
    app();
    Recorder rec;
    // A long interval, so a pass soon after the waits can only be the one the end of the wait starts.
    DrawingLoop loop([&] { rec.pass(); }, nullptr, 1000);
    loop.start();
    ASSERT_EQ(rec.passes.size(), 1u);

    qint64 shortEnded = -1, longEnded = -1;
    loop.wait(300, [&] { shortEnded = rec.clock.elapsed(); });
    loop.wait(1500, [&] { longEnded = rec.clock.elapsed(); });  // overlaps the short one and a loop tick
    EXPECT_TRUE(loop.suspended());
    EXPECT_TRUE(QTest::qWaitFor([&] { return longEnded >= 0; }, 5000));
    ASSERT_GE(shortEnded, 300);
    ASSERT_GE(longEnded, 1500);
    EXPECT_EQ(rec.passesBetween(1, longEnded), 0) << "neither the short wait's end nor the tick at 1 s drew";
    EXPECT_FALSE(loop.suspended());
    ASSERT_GE(rec.passes.size(), 2u);
    EXPECT_LT(rec.passes[1] - longEnded, 50) << "the overdue pass follows the wait at once";
}

TEST(DrawingLoop, AWaitRunsTheRestOfItsHandlerAfterMoreThanItsTime) {
    app();
    DrawingLoop loop([] {}, nullptr, 100);
    QElapsedTimer clock;
    clock.start();
    qint64 done = -1;
    loop.wait(200, [&] { done = clock.elapsed(); });
    EXPECT_EQ(done, -1) << "the wait does not block the caller";
    EXPECT_TRUE(QTest::qWaitFor([&] { return done >= 0; }, 3000));
    EXPECT_GT(done, 200);
}
