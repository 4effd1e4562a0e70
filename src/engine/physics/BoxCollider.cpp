/*
 * Turns the box's full size, its centre and the object's scale into half extents and an offset,
 * refusing a box without volume.
 */
#include "engine/physics/BoxCollider.h"

#include <cmath>

#include "detail/PhysicsInternal.h"

namespace tr {

TR_REGISTER(BoxCollider) {
    t.inherit<Collider>();
    t.field("size", &BoxCollider::size);
}

bool BoxCollider::describe(detail::ShapeDesc& out, Vec3 scale, std::string& error) {
    Vec3 half = glm::abs(size * scale) * 0.5f;
    // Negated so that NaN fails as well; the sum catches an infinite side.
    if (!(half.x > 0 && half.y > 0 && half.z > 0) || !std::isfinite(half.x + half.y + half.z)) {
        error = "box size must be positive";
        return false;
    }
    out.kind = detail::ShapeDesc::Box;
    // A side of 0.001 has half extent 0.0005, raised to 0.001.
    out.halfExtents = glm::max(half, Vec3(1e-3f));
    out.offset = center * scale;
    return true;
}

} // namespace tr
