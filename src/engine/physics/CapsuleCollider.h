#pragma once
// A capsule collider: a cylinder with round caps along `direction` (0 = x,
// 1 = y, 2 = z); `height` is the full length cap to cap, at least 2 * radius.
#include "engine/physics/Collider.h"

namespace tr {

class CapsuleCollider : public Collider {
    TR_COMPONENT(CapsuleCollider)
  public:
    float radius = 0.5f;
    float height = 2;
    int direction = 1;

    bool describe(detail::ShapeDesc& out, Vec3 scale, std::string& error) override;
};

} // namespace tr
