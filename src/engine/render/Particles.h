#pragma once
// Simple particle effects: bursts of soft round sprites that fly out of the
// object (dust, sparks, pickup flashes), and an optional steady stream. They
// move in game time (a paused game freezes them) and are drawn in one batch.
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "engine/render/Renderer.h"

namespace tr {

class Particles : public Component, public EffectPart {
    TR_COMPONENT(Particles)
  public:
    int count = 24;        // sprites per burst
    float rate = 0;        // sprites per second streamed while live; 0 = bursts only
    float lifetime = 0.8f; // seconds
    float speed = 4;       // initial speed, units per second
    float spread = 45;     // half-angle of the cone about the object's up, degrees (180: all round)
    float size = 0.4f;     // at birth
    float sizeEnd = 0.9f;  // at death
    Vec4 color{1, 0.9f, 0.6f, 1};
    Vec4 colorEnd{1, 0.5f, 0.2f, 0};
    float gravity = -6;    // along world up, units per second squared
    float drag = 1;        // velocity lost per second, as a fraction
    bool additive = false; // glowing (sparks) rather than covering (dust)
    bool burstOnStart = false;
    int maxParticles = 512;

    // Emits a burst of n sprites (0: `count`) from the object's position.
    void burst(int n);
    int liveCount() const { return static_cast<int>(particles_.size()); }

    void onSceneStart() override;
    void onFrame() override;
    void onSwitchOn() override;
    void onSwitchOff() override;

    using Particle = EffectSprite;
    const std::vector<Particle>& particles() const { return particles_; }

    Renderer*& registeredWith() override { return renderer_; }
    const std::vector<EffectSprite>& sprites() const override { return particles_; }
    EffectLook look() const override { return {size, sizeEnd, color, colorEnd, additive}; }

  private:
    void emit(int n);

    std::vector<Particle> particles_;
    float streamCarry_ = 0;
    Renderer* renderer_ = nullptr;
};

} // namespace tr
