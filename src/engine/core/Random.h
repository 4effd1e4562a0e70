#pragma once
// Uniform random numbers from one seed for the whole run (--seed fixes it).
#include <cstdint>
#include <functional>
#include <random>

namespace tr {

class Random {
  public:
    void seed(uint64_t s) { gen_.seed(s); }
    // Whole number in [lo, hi], both ends included.
    int range(int lo, int hi);
    // Float in [lo, hi], both ends included.
    float range(float lo, float hi);
    // Tests may force the next draws (each call pops one value; ints only).
    void forceNext(std::function<int(int lo, int hi)> f) { forced_ = std::move(f); }

  private:
    std::mt19937_64 gen_{5489u};
    std::function<int(int, int)> forced_;
};

} // namespace tr
