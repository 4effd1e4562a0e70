/*
 * Collision and trigger callbacks only start timed routines. The routines meet in remove(), whose
 * flag lets just the first of them destroy the object. Each matching contact starts another wait,
 * so several can be pending at once.
 */
#include "props/tempCargo.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/physics/Collider.h"

TR_REGISTER(tempCargo) {
    t.field("rb", &tempCargo::rb);
    t.state("flagFloat", &tempCargo::flagFloat);
}

void tempCargo::onFrame() {
    // Once per frame, not per physics step: against gravity the piece rises slowly.
    if (flagFloat && rb) rb->addForce({0, 10 * rb->mass(), 0}, tr::ForceMode::Force);
}

void tempCargo::onCollision(const tr::Collision& c) {
    if (c.other && (c.other->hasTag("G1") || c.other->hasTag("G2"))) startRoutine(kill());
}

void tempCargo::onTriggerEnter(tr::Collider* other) {
    if (!other || !other->object()->hasTag("deliveryZone")) return;
    startRoutine(deliver());
    flagFloat = true;
}

bool tempCargo::remove() {
    if (removed_) return false;
    removed_ = true;
    engine().destroy(object());
    return true;
}

tr::Routine tempCargo::kill() {
    co_await tr::waitSeconds(3);
    remove();
}

tr::Routine tempCargo::deliver() {
    co_await tr::waitSeconds(1);
    // The line is logged only when this wait did the removing; after an earlier removal remove()
    // returns false.
    if (remove()) tr::log("cargo delivered");
}
