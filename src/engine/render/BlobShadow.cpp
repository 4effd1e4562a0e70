/*
 * Adds the shadow to the renderer while it is switched on and takes it out again afterwards.
 */
#include "engine/render/BlobShadow.h"

#include "engine/core/Engine.h"
#include "engine/render/Renderer.h"

namespace tr {

TR_REGISTER(BlobShadow) {
    t.field("size", &BlobShadow::size);
    t.field("opacity", &BlobShadow::opacity);
    t.field("maxHeight", &BlobShadow::maxHeight);
    t.field("offset", &BlobShadow::offset);
}

void BlobShadow::onSwitchOn() {
    if (auto* r = engine().module<Renderer>()) r->add(this);
}

void BlobShadow::onSwitchOff() {
    // Null until set through registeredWith(), which hands out this pointer by reference.
    if (renderer_) renderer_->remove(this);
}

} // namespace tr
