/*
 * Keeps counters that the engine's callbacks raise and registers them by name, along with
 * operations through which a script can drive the object.
 */
#include "props/Probe.h"

#include "engine/core/Engine.h"

TR_REGISTER(Probe) {
    t.field("label", &Probe::label);
    t.field("spin", &Probe::spin);
    t.field("watch", &Probe::watch);
    t.state("frames", &Probe::frames);
    t.state("steps", &Probe::steps);
    t.state("pointerDowns", &Probe::pointerDowns);
    t.state("pointerUps", &Probe::pointerUps);
    t.state("total", &Probe::total);
    t.state("ticks", &Probe::ticks);
    t.state("started", &Probe::started);
    t.state("lastCall", &Probe::lastCall);
    t.op("add", &Probe::add);
    t.op("setLabel", &Probe::setLabel);
    t.op("reset", &Probe::reset);
    t.op("loadScene", &Probe::loadScene);
}

void Probe::onSceneStart() {
    started = true;
    repeat([this] { ++ticks; }, 1.0f, 1.0f);
}

void Probe::onFrame() {
    ++frames;
    // The turn is multiplied on the left, so it is about the parent's up axis; a spin of 90 over a
    // 0.02 s frame adds 1.8 degrees.
    if (spin != 0)
        object()->setLocalRotation(tr::angleAxis(spin * engine().deltaTime(), tr::kUp) *
                                   object()->localRotation());
}

void Probe::onPhysicsStep() { ++steps; }

// Leaves ticks and started alone, since the repeating timer keeps running.
void Probe::reset() {
    frames = steps = pointerDowns = pointerUps = total = 0;
    lastCall = "reset";
}

void Probe::loadScene(std::string name) { engine().loadScene(name); }
