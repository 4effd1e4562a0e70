/*
 * Switches a checkpoint's markers and reports the truck's entry to the stage controller. wpBlock
 * turns on the first checkpoint of a timed stage, and the controller's wpNext() turns on each one
 * after it.
 */
#include "stage/wayPoint.h"

#include "engine/core/Object.h"
#include "engine/physics/Collider.h"
#include "stage/GameControl.h"

TR_REGISTER(wayPoint) {
    t.field("num", &wayPoint::num);
    t.field("visual", &wayPoint::visual);
    t.field("flag", &wayPoint::flag);
    t.field("pointer", &wayPoint::pointer);
    t.state("isActive", &wayPoint::isActive);
    t.field("start", &wayPoint::start);
    t.field("finish", &wayPoint::finish);
    t.op("turnON", &wayPoint::turnON);
    t.op("turnOFF", &wayPoint::turnOFF);
}

// Has to come before wpBlock's turnON() at scene start, or the first checkpoint would go dark
// again.
void wayPoint::onCreate() { turnOFF(); }

void wayPoint::turnOFF() {
    isActive = false;
    if (visual) visual->setActive(false);
    if (flag) flag->setActive(false);
    if (pointer) pointer->setActive(false);
}

void wayPoint::turnON() {
    isActive = true;
    if (visual) visual->setActive(true);
    if (pointer) pointer->setActive(true);
    // The finish swaps the pointer, just switched on above, for the flag.
    if (finish) {
        if (flag) flag->setActive(true);
        if (pointer) pointer->setActive(false);
    }
}

void wayPoint::onTriggerEnter(tr::Collider* other) {
    if (!other || !other->object()->hasTag("Player") || !isActive) return;
    // Off first: a truck with several colliders passes it once.
    turnOFF();
    if (GameControl::gc) GameControl::gc->wpNext();
}
