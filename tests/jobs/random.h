// Seeded random numbers for the tests: splitmix64, tiny, fast and identical on every target,
// unlike the standard distributions.
#pragma once

#include <cstdint>
#include <vector>

namespace vexo::testjobs {

class Rng {
  public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number from 0 to n - 1 (n > 0).
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
    int32_t Range(int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(Below(static_cast<uint32_t>(hi - lo + 1)));
    }
    bool OneIn(uint32_t n) { return Below(n) == 0; }
    template <typename T>
    const T &Pick(const std::vector<T> &v) {
        return v[Below(static_cast<uint32_t>(v.size()))];
    }

  private:
    uint64_t state_;
};

}  // namespace vexo::testjobs
