/*
 * Looks the target up again each frame, so the turning stops once the reference reads empty.
 */
#include "props/suspension.h"

#include "engine/core/Object.h"

TR_REGISTER(suspension) { t.field("target", &suspension::target); }

void suspension::onFrame() {
    tr::Object* t = target.get();
    if (!t) return;
    object()->lookAt(t->position(), tr::kUp);
}
