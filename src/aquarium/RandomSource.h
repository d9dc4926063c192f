#pragma once

#include <cstdint>
#include <random>

namespace vezevod {

// The aquarium's random numbers: a value in [0, 1) per draw and re-seeding from the clock,
// behind an interface so the fish's choices can be scripted in tests.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void randomize() = 0;  // seed from the clock
    virtual float rnd() = 0;       // 0 <= value < 1
};

// The program's own source: a Mersenne twister seeded from the clock.
class ClockRandom : public RandomSource {
public:
    ClockRandom();
    void randomize() override;
    float rnd() override;

private:
    std::mt19937 engine_;
    std::uint32_t reseeds_ = 0;  // keeps two seeds within one clock tick apart
};

}  // namespace vezevod
