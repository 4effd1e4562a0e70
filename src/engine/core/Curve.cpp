/*
 * Sorts the keys once, then finds the segment around a time and blends its two ends with Hermite
 * weights.
 */
#include "engine/core/Curve.h"

#include <algorithm>

namespace tr {

Curve::Curve(std::vector<CurveKey> keys) : keys_(std::move(keys)) {
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const CurveKey& a, const CurveKey& b) { return a.time < b.time; });
}

float Curve::evaluate(float t) const {
    if (keys_.empty()) return 0;
    // Written so that a NaN position lands here too, never past the last key.
    if (!(t > keys_.front().time)) return keys_.front().value;
    if (t >= keys_.back().time) return keys_.back().value;
    // The checks above leave t strictly between the first and last key, so both neighbours exist.
    auto it = std::upper_bound(keys_.begin(), keys_.end(), t,
                               [](float x, const CurveKey& k) { return x < k.time; });
    const CurveKey& b = *it;
    const CurveKey& a = *(it - 1);
    float span = b.time - a.time;
    if (span <= 0) return b.value;
    float slope = (b.value - a.value) / span;
    float m0 = a.linear ? slope : a.outTangent;
    float m1 = b.linear ? slope : b.inTangent;
    float s = (t - a.time) / span;
    float s2 = s * s, s3 = s2 * s;
    float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
    // Tangents are per unit of time, hence the span factor. Linear keys (0, 0) and (2, 10) at t =
    // 0.5 give slope 5, s 0.25, value 2.5.
    return h00 * a.value + h10 * span * m0 + h01 * b.value + h11 * span * m1;
}

} // namespace tr
