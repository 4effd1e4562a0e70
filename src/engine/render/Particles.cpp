/*
 * Simulates short-lived sprites on the CPU and leaves drawing to the Renderer, which reads them
 * through sprites() and look(). Bursts and the steady stream both go through emit, which appends
 * to particles_; onFrame then ages, moves and compacts that same vector. Being switched on
 * registers the effect, and being switched off unregisters it and drops its sprites.
 */
#include "engine/render/Particles.h"

#include <cmath>

#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/render/Renderer.h"

namespace tr {

TR_REGISTER(Particles) {
    t.field("count", &Particles::count);
    t.field("rate", &Particles::rate);
    t.field("lifetime", &Particles::lifetime);
    t.field("speed", &Particles::speed);
    t.field("spread", &Particles::spread);
    t.field("size", &Particles::size);
    t.field("sizeEnd", &Particles::sizeEnd);
    t.field("color", &Particles::color);
    t.field("colorEnd", &Particles::colorEnd);
    t.field("gravity", &Particles::gravity);
    t.field("drag", &Particles::drag);
    t.field("additive", &Particles::additive);
    t.field("burstOnStart", &Particles::burstOnStart);
    t.field("maxParticles", &Particles::maxParticles);
    t.op("burst", &Particles::burst);
}

namespace {
// Effects draw from their own sequence so that they never shift the game's
// random draws (a seeded run plays the same with or without sparks).
float unit() {
    // The xorshift state must never be zero, or it would stay zero. The top 24 bits fit a float
    // exactly, so the result stays below 1.
    static uint64_t state = 0x9e3779b97f4a7c15ull;
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<float>(state >> 40) / static_cast<float>(1ull << 24);
}
} // namespace

void Particles::burst(int n) { emit(n > 0 ? n : count); }

void Particles::emit(int n) {
    Object* o = object();
    Vec3 origin = o->position();
    Quat rot = o->rotation();
    float cosMax = std::cos(glm::radians(glm::clamp(spread, 0.0f, 180.0f)));
    // Sprites beyond maxParticles are dropped, not queued. Height z is drawn evenly because equal
    // heights cover equal areas of a sphere: a spread of 45 gives z from 0.707 to 1.
    for (int i = 0; i < n && static_cast<int>(particles_.size()) < maxParticles; ++i) {
        // A direction spread evenly over the cap of the cone about +Y.
        float z = 1 - unit() * (1 - cosMax);
        float phi = unit() * 6.2831853f;
        float r = std::sqrt(std::max(0.0f, 1 - z * z));
        Vec3 local(r * std::cos(phi), z, r * std::sin(phi));
        float sp = speed * (0.6f + 0.4f * unit());
        float life = lifetime * (0.7f + 0.3f * unit());
        // The floor on life keeps the renderer's age / life away from a division by zero.
        particles_.push_back({origin, rot * local * sp, 0, life > 0.01f ? life : 0.01f});
    }
}

void Particles::onSceneStart() {
    if (burstOnStart) burst(0);
}

void Particles::onFrame() {
    float dt = engine().deltaTime();
    if (dt <= 0) return;
    if (rate > 0) {
        streamCarry_ += rate * dt;
        int n = static_cast<int>(streamCarry_);
        // The fraction is carried over: 30 per second at 60 frames per second adds 0.5 a frame, so
        // one sprite leaves every second frame.
        streamCarry_ -= n;
        if (n > 0) emit(n);
    }
    // Clamped so that a long frame stops a sprite instead of reversing it.
    float keep = std::max(0.0f, 1 - drag * dt);
    size_t w = 0;
    for (size_t i = 0; i < particles_.size(); ++i) {
        Particle p = particles_[i];
        p.age += dt;
        if (p.age >= p.life) continue;
        p.velocity = p.velocity * keep + Vec3(0, gravity * dt, 0);
        p.position += p.velocity * dt;
        // w never passes i, so survivors move down in place and keep their order.
        particles_[w++] = p;
    }
    particles_.resize(w);
}

void Particles::onSwitchOn() {
    if (auto* r = engine().module<Renderer>()) r->add(this);
}

void Particles::onSwitchOff() {
    if (renderer_) renderer_->remove(this);
    particles_.clear();
}

} // namespace tr
