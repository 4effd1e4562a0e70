/*
 * Shows and flips the stored switch that GhostRace reads once at scene start, so a change counts
 * from the next scene start on.
 */
#include "ghost/GhostOption.h"

#include "engine/core/Engine.h"
#include "engine/save/PreferenceStore.h"

TR_REGISTER(GhostOption) {
    t.field("txtGhost", &GhostOption::txtGhost);
    t.op("setGhost", &GhostOption::setGhost);
}

bool GhostOption::isOn(const tr::PreferenceStore* prefs) {
    return !prefs || prefs->getInt(kKey) == 0;
}

void GhostOption::onSceneStart() {
    if (txtGhost) txtGhost->setText(label(isOn(engine().module<tr::PreferenceStore>())));
}

void GhostOption::setGhost() {
    auto* prefs = engine().module<tr::PreferenceStore>();
    // With no store to keep the choice, the label stays unchanged too.
    if (!prefs) return;
    bool on = !isOn(prefs);
    prefs->setInt(kKey, on ? 0 : 1);
    if (txtGhost) txtGhost->setText(label(on));
}
