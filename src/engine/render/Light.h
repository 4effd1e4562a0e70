#pragma once
// The scene's sun: one directional light shining along its object's forward
// (+Z), with a two-tone ambient (from the sky above, from the ground below).
// With no live light the renderer uses a soft default sun from above.
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "engine/render/Renderer.h"

namespace tr {

class Light : public Component, public SunPart {
    TR_COMPONENT(Light)
  public:
    Vec3 color{1.0f, 0.96f, 0.88f};
    float intensity = 1;
    Vec3 ambient{0.50f, 0.56f, 0.66f};       // light from the sky, on upward faces
    Vec3 groundAmbient{0.30f, 0.27f, 0.24f}; // light bounced off the ground, on downward faces

    // The way the light travels (unit length).
    Vec3 direction() const;
    // The light the renderer uses, or nullptr.
    static Light* main();

    Light* asLight() override { return this; }
    SunValues sun() const override {
        return {direction(), color * intensity, ambient, groundAmbient};
    }

    void onSwitchOn() override;
    void onSwitchOff() override;
};

} // namespace tr
