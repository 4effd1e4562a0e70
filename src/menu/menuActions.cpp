#include "menu/menuActions.h"

TR_REGISTER(menuActions) { t.field("steps", &menuActions::steps).op("run", &menuActions::run); }

void menuActions::run() {
    // Copied first: a step may load another scene or destroy this object.
    std::vector<tr::Binding> todo = steps;
    for (const tr::Binding& b : todo)
        b.invoke();
}
