#include "RandomSource.h"

#include <chrono>

namespace vezevod {

ClockRandom::ClockRandom() { randomize(); }

void ClockRandom::randomize() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count() ^
                     std::chrono::system_clock::now().time_since_epoch().count();
    std::seed_seq seq{std::uint32_t(now), std::uint32_t(std::uint64_t(now) >> 32), ++reseeds_};
    engine_.seed(seq);
}

float ClockRandom::rnd() {
    // 24 random bits give every float step in [0, 1) and never reach 1.
    return float(engine_() >> 8) * (1.0f / 16777216.0f);
}

}  // namespace vezevod
