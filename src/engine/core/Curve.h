#pragma once
// Keyed float curve: Hermite segments between keys sorted by time. A key without
// tangents makes its side of a segment linear. Outside the keys the curve holds
// the first or last value.
#include <vector>

namespace tr {

struct CurveKey {
    float time = 0;
    float value = 0;
    float inTangent = 0;
    float outTangent = 0;
    bool linear = true; // tangents unset: follow the neighbouring key in a straight line
};

class Curve {
  public:
    Curve() = default;
    explicit Curve(std::vector<CurveKey> keys);
    float evaluate(float t) const;
    const std::vector<CurveKey>& keys() const { return keys_; }
    bool empty() const { return keys_.empty(); }

  private:
    std::vector<CurveKey> keys_;
};

} // namespace tr
