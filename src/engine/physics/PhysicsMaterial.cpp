/*
 * Settles how two touching surfaces share friction and bounce, and moves these settings to and
 * from JSON. A contact first gets one mode from strongerCombine, which combineValues then applies
 * to the two surfaces' numbers. The codec lets the record at the end store its modes as words.
 */
#include "engine/physics/PhysicsMaterial.h"

#include <algorithm>
#include <cctype>

namespace tr {

namespace {
int strength(CombineMode m) {
    switch (m) {
    case CombineMode::Minimum:
        return 3;
    case CombineMode::Maximum:
        return 2;
    case CombineMode::Multiply:
        return 1;
    case CombineMode::Average:
    default:
        return 0;
    }
}
} // namespace

// Equal ranks mean equal modes, so swapping a and b gives the same result.
CombineMode strongerCombine(CombineMode a, CombineMode b) {
    return strength(a) >= strength(b) ? a : b;
}

// For 0.6 and 0, Average gives 0.3, Maximum 0.6, and Minimum and Multiply both 0.
float combineValues(float a, float b, CombineMode mode) {
    switch (mode) {
    case CombineMode::Minimum:
        return std::min(a, b);
    case CombineMode::Maximum:
        return std::max(a, b);
    case CombineMode::Multiply:
        return a * b;
    case CombineMode::Average:
    default:
        return 0.5f * (a + b);
    }
}

// On a non-string or an unknown word the error is reported and v keeps the value it had.
void Codec<CombineMode>::read(const json& j, CombineMode& v, LoadContext& ctx) {
    if (!j.is_string())
        return ctx.error("expected a combine mode: Average, Minimum, Multiply or Maximum");
    // Lower-cased first, so "Minimum" and "MINIMUM" both match; the cast to unsigned char keeps
    // tolower defined for negative chars.
    std::string s;
    for (char c : j.get<std::string>())
        s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s == "average")
        v = CombineMode::Average;
    else if (s == "minimum")
        v = CombineMode::Minimum;
    else if (s == "multiply")
        v = CombineMode::Multiply;
    else if (s == "maximum")
        v = CombineMode::Maximum;
    else
        ctx.error("unknown combine mode " + j.dump() + " (Average, Minimum, Multiply or Maximum)");
}

json Codec<CombineMode>::write(const CombineMode& v) {
    switch (v) {
    case CombineMode::Minimum:
        return "Minimum";
    case CombineMode::Multiply:
        return "Multiply";
    case CombineMode::Maximum:
        return "Maximum";
    case CombineMode::Average:
    default:
        return "Average";
    }
}

TR_RECORD(PhysicsMaterial) {
    r.field("dynamicFriction", &PhysicsMaterial::dynamicFriction);
    r.field("staticFriction", &PhysicsMaterial::staticFriction);
    r.field("bounciness", &PhysicsMaterial::bounciness);
    r.field("frictionCombine", &PhysicsMaterial::frictionCombine);
    r.field("bounceCombine", &PhysicsMaterial::bounceCombine);
}

} // namespace tr
