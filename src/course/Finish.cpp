/*
 * Ends the course when the object this trigger waits for comes in. The car and controller are
 * taken from MainControl at scene start, and an entry raises END before telling first the car,
 * then the controller.
 */
#include "course/Finish.h"

#include "course/Car.h"
#include "course/MainControl.h"
#include "engine/core/Object.h"
#include "engine/physics/Collider.h"

TR_REGISTER(Finish) {
    t.state("carScript", &Finish::carScript);
    t.state("controlScript", &Finish::controlScript);
    t.field("ball", &Finish::ball);
}

void Finish::onSceneStart() {
    if (MainControl* m = MainControl::mc.get()) {
        carScript = m->carScript;
        controlScript = m;
    }
}

void Finish::finish() {
    MainControl::END = true;
    // Either reference may be empty; the other is still told.
    if (Car* c = carScript.get()) c->finishLevel();
    if (MainControl* m = controlScript.get()) m->Finished();
}

void Finish::onTriggerEnter(tr::Collider* other) {
    tr::Object* o = other ? other->object() : nullptr;
    if (!o) return;
    if (o->hasTag("CAR") && !ball) finish();
    if (o->hasTag("ball") && ball) finish();
}
