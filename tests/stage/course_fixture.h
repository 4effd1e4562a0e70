#pragma once
// A stage under test: the rig, a course and the controller's truck, with
// helpers that play it the way a player would (keys, the drive buttons'
// inputs) or place the truck in a checkpoint.
#include "engine/audio/AudioSource.h"
#include "engine/core/Object.h"
#include "engine/physics/RigidBody.h"
#include "engine/save/PreferenceStore.h"
#include "stage/GameControl.h"
#include "stage/stage_fixture.h"
#include "stage/stage_scenes.h"
#include "stage/wayPoint.h"
#include "state/DATA.h"
#include "truck/UIButton.h"
#include "truck/carDriver.h"

namespace stagetest {

class CourseTest : public StageTest {
  protected:
    // Builds the course and runs its first frame (creation and scene start).
    void build(const CourseSpec& spec = {}) {
        ASSERT_TRUE(loadJson(courseScene(spec))) << (loadErrors.empty() ? "" : loadErrors.front());
        frames(1);
        ASSERT_TRUE(gc());
        ASSERT_TRUE(car());
    }
    // The record of a boot scene, kept for the scenes loaded after it.
    DATA* bootRecord() {
        EXPECT_TRUE(loadJson(kRecordScene));
        frames(1);
        return DATA::gd.get();
    }
    // That record choosing stage `stage` of location 0 with the first truck,
    // and the progress of the four locations.
    DATA* stageRecord(int stage, std::vector<int32_t> progress) {
        DATA* d = bootRecord();
        if (!d) return nullptr;
        d->lvlType = 1;
        d->currLevel = stage;
        d->lvlLocation = 0;
        d->lvlCar = "RW1_1-5";
        d->lastLvlN = std::move(progress);
        return d;
    }
    GameControl* gc() const { return GameControl::gc.get(); }
    carDriver* car() const { return gc() ? gc()->plrCar.get() : nullptr; }
    tr::Object* truck() const { return car()->object(); }
    tr::RigidBody* body() const { return car()->RB.get(); }
    tr::PreferenceStore& prefs() const { return *engine->module<tr::PreferenceStore>(); }
    wayPoint* gate(int i) const { return find("CP" + std::to_string(i))->get<wayPoint>(); }
    // An object by its path below a uniquely named one ("CP1/Gate").
    tr::Object* at(const std::string& path) const {
        size_t slash = path.find('/');
        tr::Object* o = find(path.substr(0, slash));
        while (o && slash != std::string::npos) {
            size_t next = path.find('/', slash + 1);
            o = o->findChild(path.substr(slash + 1, next == std::string::npos ? std::string::npos
                                                                              : next - slash - 1));
            slash = next;
        }
        return o;
    }
    bool shown(const std::string& path) const {
        tr::Object* o = at(path);
        return o && o->activeInHierarchy();
    }
    // One frame with the key held, one with it released (a press).
    void press(const std::string& key) {
        engine->input().setKey(key, true);
        frames(1);
        engine->input().setKey(key, false);
        frames(1);
    }
    // Puts the truck, at rest, in checkpoint i's volume; the enter comes with
    // the next physics step.
    void placeInGate(int i) {
        tr::Object* g = find("CP" + std::to_string(i));
        body()->setVelocity(tr::Vec3(0));
        body()->setAngularVelocity(tr::Vec3(0));
        truck()->setPosition(g->position() + tr::Vec3(0, 0.6f, 0));
        truck()->setRotation(g->rotation());
        frames(3);
    }
    // Holds the drive buttons feeding `inputPos` at `value`, as a steady finger
    // would: their rates are zeroed so they write that value every frame.
    void hold(const std::string& inputPos, float value) {
        for (auto& o : engine->objects())
            if (auto* b = o->get<UIButton>(); b && b->inputPos == inputPos) {
                b->inputValue = value;
                b->inputSensitivity = b->returnSensitivity = 0;
            }
    }
    void startLevel() {
        gc()->startLevel();
        frames(1);
    }
    // A free level with its start at the origin, settled and started.
    void drivingFreely() {
        CourseSpec s;
        s.lvlType = 0;
        s.gates = {{0, 0, 0}};
        build(s);
        frames(30);
        startLevel();
    }
    int wpSounds() const { return gc()->sndWP->playCount(); }
};

} // namespace stagetest
