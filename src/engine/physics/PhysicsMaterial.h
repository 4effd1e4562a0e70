#pragma once
// Surface properties of a collider: friction (at rest and sliding), bounciness,
// and how each is combined with the other surface's value at a contact.
//
// When the two surfaces ask for different combine modes, the stronger wins, in
// this order: Minimum > Maximum > Multiply > Average. Minimum is strongest so
// that a surface marked "take the smaller" (a wheel rim) keeps no friction on
// any ground, whatever that ground asks for.
//
// Scene data gives it inline: {"dynamicFriction": 0, "staticFriction": 0,
// "bounciness": 0, "frictionCombine": "Minimum", "bounceCombine": "Minimum"}.
#include "engine/core/Registry.h"

namespace tr {

enum class CombineMode { Average, Minimum, Multiply, Maximum };

struct PhysicsMaterial {
    float dynamicFriction = 0.6f; // while sliding
    float staticFriction = 0.6f;  // while (nearly) at rest
    float bounciness = 0;         // 0 = no bounce, 1 = keeps all its speed
    CombineMode frictionCombine = CombineMode::Average;
    CombineMode bounceCombine = CombineMode::Average;
    bool operator==(const PhysicsMaterial&) const = default;
};

// The mode two surfaces use together, and the combined value.
CombineMode strongerCombine(CombineMode a, CombineMode b);
float combineValues(float a, float b, CombineMode mode);

template <> struct Codec<CombineMode> {
    static void read(const json& j, CombineMode& v, LoadContext& ctx);
    static json write(const CombineMode& v);
};

template <> struct RecordTraits<PhysicsMaterial> {
    static constexpr bool value = true;
    static const char* name() { return "PhysicsMaterial"; }
};

} // namespace tr
