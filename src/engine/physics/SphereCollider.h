#pragma once
// A sphere collider of `radius` (scaled by the object's largest scale) at `center`.
#include "engine/physics/Collider.h"

namespace tr {

class SphereCollider : public Collider {
    TR_COMPONENT(SphereCollider)
  public:
    float radius = 0.5f;

    bool describe(detail::ShapeDesc& out, Vec3 scale, std::string& error) override;
};

} // namespace tr
