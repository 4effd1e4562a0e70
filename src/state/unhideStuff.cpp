#include "state/unhideStuff.h"

#include "platform/Object.h"

TR_REGISTER(unhideStuff) { t.field("stuff", &unhideStuff::stuff); }

void unhideStuff::onCreate() {
    for (tr::ObjectRef& o : stuff)
        if (o) o->setActive(true);
}
