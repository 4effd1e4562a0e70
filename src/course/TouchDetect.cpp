/*
 * Polls the touch images at each physics step and passes the result to the car. Its own flags keep
 * the raw touches, while the car gets them with opposites cancelled. The car comes from the
 * controller at scene start.
 */
#include "course/TouchDetect.h"

#include "course/Car.h"
#include "course/MainControl.h"
#include "course/UIImageTouchDetection.h"

TR_REGISTER(TouchDetect) {
    t.field("gui_up", &TouchDetect::gui_up);
    t.field("gui_down", &TouchDetect::gui_down);
    t.field("gui_left", &TouchDetect::gui_left);
    t.field("gui_right", &TouchDetect::gui_right);
    t.field("gui_brake", &TouchDetect::gui_brake);
    t.field("MainCamera", &TouchDetect::MainCamera);
    t.state("FW", &TouchDetect::FW);
    t.state("BW", &TouchDetect::BW);
    t.state("TL", &TouchDetect::TL);
    t.state("TR", &TouchDetect::TR);
    t.state("BR", &TouchDetect::BR);
    t.state("carScript", &TouchDetect::carScript);
}

namespace {
// An image that is not linked counts as not touched.
bool touched(const tr::Ref<UIImageTouchDetection>& i) { return i && i->isTouched; }
} // namespace

void TouchDetect::onSceneStart() {
    FW = BW = TL = TR = BR = false;
    if (MainControl* m = MainControl::mc.get()) carScript = m->carScript;
}

void TouchDetect::onPhysicsStep() {
    FW = touched(gui_up);
    BW = touched(gui_down);
    TL = touched(gui_left);
    TR = touched(gui_right);
    BR = touched(gui_brake);
    Car* c = carScript.get();
    if (!c) return;
    // Exactly one of a pair reaches the car; both or neither give it none.
    c->FW = FW && !BW;
    // Tests the raw flags, not the car's: with both held, each line gives false.
    c->BW = BW && !FW;
    c->TL = TL && !TR;
    c->TR = TR && !TL;
    // The brake has no opposite and passes unchanged.
    c->BR = BR;
}
