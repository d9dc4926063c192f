#pragma once

#include <functional>

namespace vezevod {

// Holds up the rest of a handler for a while without blocking the event loop;
// other events keep being handled meanwhile.
class Waiter {
public:
    virtual ~Waiter() = default;
    virtual void wait(int ms, std::function<void()> then) = 0;
};

}  // namespace vezevod
