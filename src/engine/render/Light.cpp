/*
 * Exposes the light's settings as named fields and ties its membership in the renderer to being
 * switched on.
 */
#include "engine/render/Light.h"

#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/render/Renderer.h"

namespace tr {

TR_REGISTER(Light) {
    t.field("color", &Light::color);
    t.field("intensity", &Light::intensity);
    t.field("ambient", &Light::ambient);
    t.field("groundAmbient", &Light::groundAmbient);
}

Vec3 Light::direction() const { return glm::normalize(object()->forward()); }

// Gives nullptr when there is no current engine, no renderer module or no main sun, so callers
// must check the result.
Light* Light::main() {
    Engine* e = Engine::current();
    Renderer* r = e ? e->module<Renderer>() : nullptr;
    SunPart* l = r ? r->mainSun() : nullptr;
    return l ? l->asLight() : nullptr;
}

void Light::onSwitchOn() {
    if (auto* r = engine().module<Renderer>()) r->add(this);
}

void Light::onSwitchOff() {
    if (auto* r = engine().module<Renderer>()) r->remove(this);
}

} // namespace tr
