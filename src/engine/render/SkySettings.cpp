/*
 * Exposes the sky and fog values as scene fields, and adds the component to the renderer at
 * switch-on and removes it at switch-off.
 */
#include "engine/render/SkySettings.h"

#include "engine/core/Engine.h"
#include "engine/render/Renderer.h"

namespace tr {

TR_REGISTER(SkySettings) {
    t.field("top", &SkySettings::top);
    t.field("horizon", &SkySettings::horizon);
    t.field("ground", &SkySettings::ground);
    t.field("fogColor", &SkySettings::fogColor);
    t.field("fogStart", &SkySettings::fogStart);
    t.field("fogEnd", &SkySettings::fogEnd);
}

// Asks the renderer for its current sky; null when there is no engine, renderer or sky.
SkySettings* SkySettings::main() {
    Engine* e = Engine::current();
    Renderer* r = e ? e->module<Renderer>() : nullptr;
    SkyPart* s = r ? r->mainSky() : nullptr;
    return s ? s->asSky() : nullptr;
}

void SkySettings::onSwitchOn() {
    if (auto* r = engine().module<Renderer>()) r->add(this);
}

void SkySettings::onSwitchOff() {
    if (auto* r = engine().module<Renderer>()) r->remove(this);
}

} // namespace tr
