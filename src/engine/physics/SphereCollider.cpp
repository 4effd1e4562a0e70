/*
 * Describes a sphere for the physics world, scaled by the object's largest axis so that it stays
 * round.
 */
#include "engine/physics/SphereCollider.h"

#include <algorithm>
#include <cmath>

#include "detail/PhysicsInternal.h"

namespace tr {

TR_REGISTER(SphereCollider) {
    t.inherit<Collider>();
    t.field("radius", &SphereCollider::radius);
}

bool SphereCollider::describe(detail::ShapeDesc& out, Vec3 scale, std::string& error) {
    Vec3 s = glm::abs(scale);
    float r = radius * std::max(s.x, std::max(s.y, s.z));
    // Written as a negated test so that a NaN radius is refused too.
    if (!(r > 0) || !std::isfinite(r)) {
        error = "sphere radius must be positive";
        return false;
    }
    out.kind = detail::ShapeDesc::Sphere;
    // Tiny radii are raised to a millimetre.
    out.radius = std::max(r, 1e-3f);
    out.offset = center * scale;
    return true;
}

} // namespace tr
