#pragma once
// A height-field terrain collider. Its grid's corner (sample 0, 0 at height 0)
// sits at the object's position (plus `center`), the grid spreads along the
// object's +X and +Z, and its size comes from the asset (HeightField.h);
// `size` is used only when `heightField` names a bare PNG image.
#include <memory>
#include <string>

#include "engine/physics/Collider.h"

namespace tr {

class HeightField;

class TerrainCollider : public Collider {
    TR_COMPONENT(TerrainCollider)
  public:
    std::string heightField;
    Vec3 size{0};

    // The grid in use (nullptr until the collider has been built).
    std::shared_ptr<const HeightField> field() const { return field_; }
    // Uses this grid instead of the file; call refresh() when already live.
    void setField(std::shared_ptr<const HeightField> f) { given_ = std::move(f); }

    bool describe(detail::ShapeDesc& out, Vec3 scale, std::string& error) override;
    void onSwitchOn() override;

  private:
    std::shared_ptr<const HeightField> given_, field_;
};

} // namespace tr
