/*
 * Draws uniform ints and floats from the shared generator; only the int draw consults forced_.
 */
#include "engine/core/Random.h"

namespace tr {

int Random::range(int lo, int hi) {
    if (hi < lo) std::swap(lo, hi);
    if (forced_) {
        int v = forced_(lo, hi);
        return v < lo ? lo : (v > hi ? hi : v);
    }
    // Widened to 64 bits because the full int range has 2^32 values.
    uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
    // Rejection sampling keeps the draw uniform.
    uint64_t limit = UINT64_MAX - (UINT64_MAX % span);
    // Draws at or above limit, a multiple of span, would favour low remainders.
    uint64_t x;
    do
        x = gen_();
    while (x >= limit);
    return static_cast<int>(lo + static_cast<int64_t>(x % span));
}

float Random::range(float lo, float hi) {
    // 24 random bits over [0, 1], both ends reachable.
    double u = static_cast<double>(gen_() >> 40) / static_cast<double>((1u << 24) - 1);
    return static_cast<float>(lo + (hi - lo) * u);
}

} // namespace tr
