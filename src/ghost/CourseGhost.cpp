/*
 * Feeds the general ghost race with the state of an obstacle course, taken from the MainControl
 * instance, its static flags and its car. Each method looks the controller up anew and copes with
 * a missing one where it reads it, so nothing is kept between calls but the last reset number.
 */
#include "ghost/CourseGhost.h"

#include "course/Car.h"
#include "course/MainControl.h"
#include "engine/core/Object.h"
#include "engine/ui/Gui.h"

TR_REGISTER(CourseGhost) {
    t.inherit<GhostRace>();
    t.field("carName", &CourseGhost::carName);
}

GhostRace::Reading CourseGhost::read() {
    Reading r;
    MainControl* mc = MainControl::mc.get();
    // Without a controller or a car the default Reading goes back, with `valid` not set here.
    if (!mc || !mc->carScript) return r;
    r.valid = true;
    r.waiting = MainControl::START;
    r.paused = MainControl::PAUSE;
    r.finished = MainControl::END;
    r.failed = MainControl::FAIL;
    r.clock = mc->gameTime;
    return r;
}

// Reports at most one id per call: if the counter goes from 1 to 3, only 3 is listed. The number
// is remembered, so later calls with the same counter give an empty list.
void CourseGhost::checkpointsPassed(std::vector<int>& ids) {
    ids.clear();
    MainControl* mc = MainControl::mc.get();
    Car* c = mc ? mc->carScript.get() : nullptr;
    if (!c) return;
    // The counter jumps to the number of the reset point passed.
    if (c->resetCnt > lastReset_) {
        lastReset_ = c->resetCnt;
        ids.push_back(lastReset_);
    }
}

tr::Object* CourseGhost::car() {
    MainControl* mc = MainControl::mc.get();
    return mc && mc->carScript ? mc->carScript->object() : nullptr;
}

std::string CourseGhost::bestKey() {
    MainControl* mc = MainControl::mc.get();
    if (!mc || mc->debug || mc->levelType == "free") return "";
    return MainControl::timeLKey(mc->level);
}

bool CourseGhost::splitPlace(tr::GuiRect& where, float& fontSize) {
    tr::Gui* g = tr::Gui::current();
    int W = g->screenWidth(), H = g->screenHeight();
    // Under the time board (H / 12 high).
    where = {0, static_cast<float>(H / 12), static_cast<float>(W), static_cast<float>(H / 14)};
    // Integer division drops the fraction: 1280 / 45 gives a font size of 28.
    fontSize = static_cast<float>(W / 45);
    return true;
}

// Starts halfway down the board: at a width of 1280 the strip is about 53.3 pixels high with a
// font size of 32. Needs a current Gui, like splitPlace.
bool CourseGhost::finishPlace(tr::GuiRect& where, float& fontSize) {
    tr::Gui* g = tr::Gui::current();
    int W = g->screenWidth(), H = g->screenHeight();
    // On the finish board, under its message.
    tr::GuiRect board = MainControl::boardRect(W, H);
    where = {board.x, board.y + board.h * 0.5f, board.w, static_cast<float>(W) / 24};
    fontSize = static_cast<float>(W / 40);
    return true;
}
