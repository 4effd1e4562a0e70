/*
 * Describes a capsule whose length scales along its axis and whose radius scales with the larger
 * of the two other axes.
 */
#include "engine/physics/CapsuleCollider.h"

#include <algorithm>
#include <cmath>

#include "detail/PhysicsInternal.h"

namespace tr {

TR_REGISTER(CapsuleCollider) {
    t.inherit<Collider>();
    t.field("radius", &CapsuleCollider::radius);
    t.field("height", &CapsuleCollider::height);
    t.field("direction", &CapsuleCollider::direction);
}

bool CapsuleCollider::describe(detail::ShapeDesc& out, Vec3 scale, std::string& error) {
    if (direction < 0 || direction > 2) {
        error = "capsule direction must be 0 (x), 1 (y) or 2 (z)";
        return false;
    }
    Vec3 s = glm::abs(scale);
    float along = s[direction];
    // The section stays round, so the larger scale wins: direction 1 with scale (2, 3, 4) compares
    // 4 and 2 and takes 4.
    float across = std::max(s[(direction + 1) % 3], s[(direction + 2) % 3]);
    float r = radius * across;
    if (!(r > 0) || !std::isfinite(r) || !std::isfinite(height)) {
        error = "capsule radius must be positive";
        return false;
    }
    out.kind = detail::ShapeDesc::Capsule;
    out.radius = std::max(r, 1e-3f);
    // The caps are part of the height: height 2 and radius 0.5 leave a cylinder of 1. A height
    // below two radii leaves 0, a sphere.
    out.cylinder = std::max(height * along - 2.0f * out.radius, 0.0f);
    out.axis = direction;
    out.offset = center * scale;
    return true;
}

} // namespace tr
