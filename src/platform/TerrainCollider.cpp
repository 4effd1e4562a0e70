#include "platform/TerrainCollider.h"

#include <algorithm>

#include "platform/HeightField.h"
#include "platform/detail/PhysicsInternal.h"

namespace tr {

TR_REGISTER(TerrainCollider) {
    t.inherit<Collider>();
    t.field("heightField", &TerrainCollider::heightField);
    t.field("size", &TerrainCollider::size);
}

bool TerrainCollider::describe(detail::ShapeDesc& out, Vec3 scale, std::string& error) {
    std::shared_ptr<const HeightField> f = given_;
    if (!f) {
        if (heightField.empty()) {
            error = "no heightField given";
            return false;
        }
        f = HeightField::load(heightField, error, size);
        if (!f) return false;
    }
    field_ = f;
    out.kind = detail::ShapeDesc::Terrain;
    out.terrain = f;
    out.meshScale = glm::abs(scale);
    // The shape's origin is the middle of its box; the grid's corner is ours.
    // (A flat grid gets a millimetre of height range, as the shape does.)
    float hi = std::max(f->maxHeight(), f->minHeight() + 1e-3f);
    Vec3 mid(f->size().x * 0.5f, 0.5f * (f->minHeight() + hi), f->size().z * 0.5f);
    out.offset = (center + mid) * scale;
    return true;
}

} // namespace tr
