/*
 * Activates the listed objects during creation, skipping references that are empty.
 */
#include "state/unhideStuff.h"

#include "engine/core/Object.h"

TR_REGISTER(unhideStuff) { t.field("stuff", &unhideStuff::stuff); }

void unhideStuff::onCreate() {
    for (tr::ObjectRef& o : stuff)
        if (o) o->setActive(true);
}
