/*
 * Answers contact with a tagged player by spawning one piece, then ignores further contacts until
 * a timed routine clears flagDelay.
 */
#include "props/loadSpawn.h"

#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/physics/Collider.h"

TR_REGISTER(loadSpawn) {
    t.field("sp", &loadSpawn::sp);
    t.field("load", &loadSpawn::load);
    t.state("flagDelay", &loadSpawn::flagDelay);
}

void loadSpawn::onTriggerStay(tr::Collider* other) {
    if (!other || !other->object()->hasTag("Player") || flagDelay) return;
    tr::Object* at = sp.get();
    // Leaves before the random draws and the delay, so an incomplete setup neither uses up random
    // numbers nor starts a pause.
    if (!at || load.empty()) return;
    // Drawn one after the other: x first, then z, from the game's one source.
    float dx = engine().random().range(-0.05f, 0.05f);
    float dz = engine().random().range(-0.05f, 0.05f);
    tr::Vec3 p = at->position();
    engine().instantiate(load[0], {p.x + dx, p.y, p.z + dz}, at->rotation());
    startRoutine(spawnLoad());
}

tr::Routine loadSpawn::spawnLoad() {
    flagDelay = true;
    co_await tr::waitSeconds(1);
    flagDelay = false;
}
