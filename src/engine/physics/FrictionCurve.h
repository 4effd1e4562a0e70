#pragma once
// Tyre friction as a function of slip: a two-piece curve of five numbers.
//
//   value
//     |      ext ___
//     |        /    `-.___ asym _______   (flat beyond the asymptote)
//     |      /
//     |    /
//     |  /
//     +-------------------------------- slip
//     0   extremumSlip  asymptoteSlip
//
// From (0, 0) the curve rises to (extremumSlip, extremumValue) and arrives there
// with zero slope; it then eases to (asymptoteSlip, asymptoteValue), again with
// zero slope at both ends, and stays flat beyond. Every value is multiplied by
// `stiffness`. The curve is even in slip (evaluate takes |slip|).
//
// What a value means (newtons, or newtons per newton of load) is decided by the
// wheel that owns the curve; see CarWheel.h and TruckWheel.h.
#include "engine/core/Registry.h"

namespace tr {

struct FrictionCurve {
    float extremumSlip = 1;
    float extremumValue = 1000;
    float asymptoteSlip = 2;
    float asymptoteValue = 500;
    float stiffness = 1;

    // Value at `slip` (sign ignored), stiffness included.
    float evaluate(float slip) const;
    // d value / d slip at |slip|, stiffness included (>= 0 on the rising piece).
    float slope(float slip) const;
    // Largest value the curve reaches, stiffness included.
    float peak() const;
    bool operator==(const FrictionCurve&) const = default;
};

// Friction presets of the truck wheel, one curve shape per surface kind.
enum class FrictionPreset { DryTarmac, Snow };

// The preset's curves, in multiples of the wheel's load (see TruckWheel.h).
FrictionCurve presetForwardCurve(FrictionPreset p);
FrictionCurve presetSideCurve(FrictionPreset p);

// Scene data names them "DryTarmac" / "Snow" (also "dry tarmac", "snow").
template <> struct Codec<FrictionPreset> {
    static void read(const json& j, FrictionPreset& v, LoadContext& ctx);
    static json write(const FrictionPreset& v);
};

template <> struct RecordTraits<FrictionCurve> {
    static constexpr bool value = true;
    static const char* name() { return "FrictionCurve"; }
};

} // namespace tr
