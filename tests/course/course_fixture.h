#pragma once
// An obstacle course under test: the test course "course_proving" (or a
// scene from JSON), headless, with helpers that play it as a player would
// (the board's buttons by their images, keys, the touch images) or put the
// car where a test needs it.
#include <string>
#include <vector>

#include "course/Car.h"
#include "course/MainControl.h"
#include "course/TouchDetect.h"
#include "course/UIImageTouchDetection.h"
#include "engine/core/Object.h"
#include "engine/core/Screen.h"
#include "engine/physics/RigidBody.h"
#include "engine/save/PreferenceStore.h"
#include "engine/ui/Gui.h"
#include "stage/stage_fixture.h"
#include "stage/stage_scenes.h"
#include "state/DATA.h"

namespace coursetest {

class CourseTest : public stagetest::StageTest {
  protected:
    void TearDown() override {
        tr::Screen::setSize(1280, 720);
        StageTest::TearDown();
    }
    // The test course after its first frame (creation and scene start).
    void start(const std::string& scene = "course_proving") {
        ASSERT_TRUE(loadScene(scene)) << allLog();
        frames(1);
        ASSERT_TRUE(mc());
        ASSERT_TRUE(car());
    }
    // The game-state record of a boot scene, kept for the scenes after it.
    DATA* bootRecord() {
        EXPECT_TRUE(loadJson(stagetest::kRecordScene));
        frames(1);
        return DATA::gd.get();
    }
    MainControl* mc() const { return MainControl::mc.get(); }
    Car* car() const { return mc() ? mc()->carScript.get() : nullptr; }
    tr::Object* carObject() const { return car()->object(); }
    tr::RigidBody* body() const { return car()->body(); }
    tr::PreferenceStore& prefs() const { return *engine->module<tr::PreferenceStore>(); }
    tr::Gui& gui() const { return *tr::Gui::current(); }

    // Presses a button of the display by its image, as a finger would, and
    // runs the frame whose GUI pass reports it (and draws what was before).
    void press(const std::string& image) {
        std::string err;
        ASSERT_TRUE(gui().pressButton(image, err)) << err;
        frames(1);
    }
    // Play on the start board; the pass after it shows the running course.
    void play() {
        press("btn_play");
        frames(1);
    }
    // One frame with the key held, then one with it released.
    void tapKey(const std::string& key) {
        engine->input().setKey(key, true);
        frames(1);
        engine->input().setKey(key, false);
        frames(1);
    }
    // The last GUI pass: elements of one kind, in drawing order.
    std::vector<tr::GuiRecord> drawn(const std::string& kind) const {
        std::vector<tr::GuiRecord> out;
        for (auto& r : gui().lastPass())
            if (r.kind == kind) out.push_back(r);
        return out;
    }
    // File names of the buttons drawn after the reset button, in order.
    std::vector<std::string> boardButtons() const {
        std::vector<std::string> out;
        auto b = drawn("button");
        for (size_t i = 1; i < b.size(); ++i)
            out.push_back(b[i].image.substr(b[i].image.rfind('/') + 1));
        return out;
    }
    std::vector<std::string> boxTexts() const {
        std::vector<std::string> out;
        for (auto& r : drawn("box"))
            if (!r.text.empty()) out.push_back(r.text);
        return out;
    }
    // Puts the car, at rest, at a placement; enters come with the next step.
    void placeCar(tr::Vec3 pos, tr::Quat rot = tr::Quat(1, 0, 0, 0)) {
        body()->setVelocity(tr::Vec3(0));
        body()->setAngularVelocity(tr::Vec3(0));
        carObject()->setPosition(pos);
        carObject()->setRotation(rot);
    }
    // Drops the car into the named object's volume and runs a few frames.
    void placeIn(const std::string& name, int n = 3) {
        tr::Object* o = find(name);
        ASSERT_TRUE(o) << name;
        placeCar(o->position() + tr::Vec3(0, 0.02f, 0), o->rotation());
        frames(n);
    }
    UIImageTouchDetection* touch(const std::string& name) const {
        return find(name)->get<UIImageTouchDetection>();
    }
    // Holds or releases a touch image as a finger would.
    void finger(const std::string& name, bool down) {
        tr::Object* o = find(name);
        if (down)
            engine->pointerDown(o, tr::PointerEvent{});
        else
            engine->pointerUp(o, tr::PointerEvent{});
    }
    float steer() const { return car()->wfl->steerAngle(); }
};

} // namespace coursetest
