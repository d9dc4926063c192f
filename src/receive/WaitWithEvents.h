#pragma once

namespace receive {
// Waits more than ms milliseconds on a monotonic clock while the event loop runs (timers, clicks, repaints),
// without spinning. Needs a QCoreApplication.
void WaitWithEvents(int ms);
}  // namespace receive
