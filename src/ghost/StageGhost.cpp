#include "ghost/StageGhost.h"

#include "engine/core/Object.h"
#include "engine/ui/Gui.h"
#include "engine/ui/UiSystem.h"
#include "engine/ui/UiText.h"
#include "stage/GameControl.h"
#include "state/DATA.h"
#include "truck/carDriver.h"

TR_REGISTER(StageGhost) { t.inherit<GhostRace>(); }

namespace {
// Where a control of the rig was drawn, and how many pixels a canvas unit is.
bool drawnAt(const tr::Object* o, tr::GuiRect& r, float& scale) {
    tr::UiSystem* ui = tr::UiSystem::current();
    if (!ui || !o || !o->activeInHierarchy()) return false;
    const tr::UiSystem::Placed* p = ui->placedOf(o);
    if (!p) return false;
    r = p->pixels;
    scale = p->scale;
    return true;
}
} // namespace

GhostRace::Reading StageGhost::read() {
    Reading r;
    GameControl* gc = GameControl::gc.get();
    if (!gc || !gc->plrCar) return r;
    r.valid = true;
    r.waiting = gc->START;
    r.paused = gc->PAUSE;
    r.finished = gc->FINISH;
    r.clock = gc->stageTime();
    return r;
}

void StageGhost::checkpointsPassed(std::vector<int>& ids) {
    ids.clear();
    GameControl* gc = GameControl::gc.get();
    if (!gc) return;
    // Passing entry k makes k + 1 the one to reach; entry 0 is the start, and
    // passing the last one finishes the stage instead.
    for (int k = lastActive_; k < gc->activeWP; ++k)
        if (k >= 1) ids.push_back(k);
    if (gc->activeWP > lastActive_) lastActive_ = gc->activeWP;
}

tr::Object* StageGhost::car() {
    GameControl* gc = GameControl::gc.get();
    return gc && gc->plrCar ? gc->plrCar->object() : nullptr;
}

std::string StageGhost::bestKey() {
    GameControl* gc = GameControl::gc.get();
    DATA* d = DATA::gd.get();
    if (!gc || !d || gc->debug || gc->lvlType != 1) return "";
    return GameControl::timeKey(d->lvlLocation, gc->level);
}

std::string StageGhost::carId() {
    DATA* d = DATA::gd.get();
    return d ? d->lvlCar : "";
}

bool StageGhost::splitPlace(tr::GuiRect& where, float& fontSize) {
    GameControl* gc = GameControl::gc.get();
    tr::GuiRect timer;
    float scale = 1;
    if (gc && drawnAt(gc->objTimer.get(), timer, scale)) {
        // Just under the timer, as wide as it.
        where = {timer.x, timer.y + timer.h + 4 * scale, timer.w, 48 * scale};
        fontSize = 38 * scale;
        return true;
    }
    tr::Gui* g = tr::Gui::current();
    float W = static_cast<float>(g->screenWidth());
    where = {0, W / 14, W, W / 24};
    fontSize = W / 34;
    return true;
}

bool StageGhost::finishPlace(tr::GuiRect& where, float& fontSize) {
    GameControl* gc = GameControl::gc.get();
    tr::GuiRect line;
    float scale = 1;
    if (!gc || !gc->txtFinish || !drawnAt(gc->txtFinish->object(), line, scale)) return false;
    // At the right end of the panel's message line, clear of "New stage record".
    float w = 120 * scale;
    where = {line.x + line.w - w, line.y, w, line.h};
    fontSize = 32 * scale;
    return true;
}
