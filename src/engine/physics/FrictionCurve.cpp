#include "engine/physics/FrictionCurve.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tr {

namespace {
// Knots too close together would divide by zero; a degenerate curve keeps its
// shape as well as it can instead.
constexpr float kMinSpan = 1e-4f;
} // namespace

float FrictionCurve::evaluate(float slip) const {
    float s = std::fabs(slip);
    float se = std::max(extremumSlip, kMinSpan);
    if (s < se) {
        // Quadratic rise: slope 2*value/slip at 0, zero slope at the extremum.
        float t = s / se;
        return extremumValue * (2.0f * t - t * t) * stiffness;
    }
    float span = asymptoteSlip - se;
    if (span < kMinSpan || s >= asymptoteSlip) return asymptoteValue * stiffness;
    // Smoothstep between the two knots: zero slope at both.
    float u = (s - se) / span;
    return (extremumValue + (asymptoteValue - extremumValue) * u * u * (3.0f - 2.0f * u)) *
           stiffness;
}

float FrictionCurve::slope(float slip) const {
    float s = std::fabs(slip);
    float se = std::max(extremumSlip, kMinSpan);
    if (s < se) return extremumValue * (2.0f - 2.0f * s / se) / se * stiffness;
    float span = asymptoteSlip - se;
    if (span < kMinSpan || s >= asymptoteSlip) return 0.0f;
    float u = (s - se) / span;
    return (asymptoteValue - extremumValue) * 6.0f * u * (1.0f - u) / span * stiffness;
}

float FrictionCurve::peak() const {
    return std::max(std::max(extremumValue, asymptoteValue), 0.0f) * stiffness;
}

// Slips are a slip ratio forward and the tangent of the slip angle sideways
// (see TyreSolver.h); values are multiples of the load. Dry tarmac peaks early
// and keeps most of its grip when sliding; snow peaks late, low and soft.
FrictionCurve presetForwardCurve(FrictionPreset p) {
    switch (p) {
    case FrictionPreset::Snow:
        return {0.25f, 0.40f, 1.0f, 0.30f, 1.0f};
    case FrictionPreset::DryTarmac:
    default:
        return {0.15f, 1.0f, 0.6f, 0.75f, 1.0f};
    }
}

FrictionCurve presetSideCurve(FrictionPreset p) {
    switch (p) {
    case FrictionPreset::Snow:
        return {0.30f, 0.35f, 1.0f, 0.28f, 1.0f};
    case FrictionPreset::DryTarmac:
    default:
        return {0.20f, 1.0f, 0.6f, 0.80f, 1.0f};
    }
}

void Codec<FrictionPreset>::read(const json& j, FrictionPreset& v, LoadContext& ctx) {
    if (!j.is_string()) return ctx.error("expected a friction preset: \"DryTarmac\" or \"Snow\"");
    std::string s;
    for (char c : j.get<std::string>())
        if (c != ' ' && c != '_')
            s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s == "drytarmac")
        v = FrictionPreset::DryTarmac;
    else if (s == "snow")
        v = FrictionPreset::Snow;
    else
        ctx.error("unknown friction preset " + j.dump() + " (DryTarmac or Snow)");
}

json Codec<FrictionPreset>::write(const FrictionPreset& v) {
    return v == FrictionPreset::Snow ? "Snow" : "DryTarmac";
}

TR_RECORD(FrictionCurve) {
    r.field("extremumSlip", &FrictionCurve::extremumSlip);
    r.field("extremumValue", &FrictionCurve::extremumValue);
    r.field("asymptoteSlip", &FrictionCurve::asymptoteSlip);
    r.field("asymptoteValue", &FrictionCurve::asymptoteValue);
    r.field("stiffness", &FrictionCurve::stiffness);
}

} // namespace tr
