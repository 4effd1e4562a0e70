#pragma once
// A box collider: `size` is the full extent along the object's axes (scaled by
// the object's scale), centred at `center`.
#include "engine/physics/Collider.h"

namespace tr {

class BoxCollider : public Collider {
    TR_COMPONENT(BoxCollider)
  public:
    Vec3 size{1};

    bool describe(detail::ShapeDesc& out, Vec3 scale, std::string& error) override;
};

} // namespace tr
