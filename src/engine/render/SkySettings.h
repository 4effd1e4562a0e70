#pragma once
// How the world around looks in a scene: the sky's gradient (zenith, horizon,
// and below the horizon) and the distance fog that fades far things into the
// horizon. One per scene, usually on an "Environment" object; without one the
// camera's clear colour fills the background and nothing is fogged.
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "engine/render/Renderer.h"

namespace tr {

class SkySettings : public Component, public SkyPart {
    TR_COMPONENT(SkySettings)
  public:
    Vec3 top{0.22f, 0.44f, 0.80f};
    Vec3 horizon{0.78f, 0.86f, 0.93f};
    Vec3 ground{0.70f, 0.76f, 0.80f}; // seen below the horizon, past the edge of the world
    Vec4 fogColor{0, 0, 0, 0};        // alpha 0: the horizon colour
    float fogStart = 60;              // metres from the camera; fogEnd <= fogStart: no fog
    float fogEnd = 600;

    Vec3 effectiveFogColor() const { return fogColor.a > 0 ? Vec3(fogColor) : horizon; }
    // The sky the renderer uses, or nullptr.
    static SkySettings* main();

    SkySettings* asSky() override { return this; }
    SkyValues sky() const override {
        return {top, horizon, ground, effectiveFogColor(), fogStart, fogEnd};
    }

    void onSwitchOn() override;
    void onSwitchOff() override;
};

} // namespace tr
