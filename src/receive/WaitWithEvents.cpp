#include "receive/WaitWithEvents.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace receive {

void WaitWithEvents(int ms) {
    QElapsedTimer clock;  // monotonic: no wrap-around can end the wait early or make it endless
    clock.start();
    while (clock.elapsed() <= ms) {
        QEventLoop loop;
        QTimer::singleShot(int(ms + 1 - clock.elapsed()), &loop, &QEventLoop::quit);
        loop.exec();
    }
}

}  // namespace receive
