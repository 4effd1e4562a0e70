/*
 * Turns two input axes into motor, brake and steering commands for the wheels found under the
 * object. onSceneStart gathers the wheels, onPhysicsStep commands them, and onAfterFrame poses
 * their meshes and the camera. Both later hooks walk the same wheels_ list, so a wheel added after
 * the gathering is not driven.
 */
#include "engine/physics/WheelTestDriver.h"

#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/physics/CarWheel.h"
#include "engine/physics/RayWheel.h"

namespace tr {

TR_REGISTER(WheelTestDriver) {
    t.field("torque", &WheelTestDriver::torque);
    t.field("brake", &WheelTestDriver::brake);
    t.field("steerAngle", &WheelTestDriver::steerAngle);
    t.field("camera", &WheelTestDriver::camera);
    t.field("cameraOffset", &WheelTestDriver::cameraOffset);
    t.state("throttle", &WheelTestDriver::throttle);
    t.state("steer", &WheelTestDriver::steer);
}

namespace {
void collect(Object* o, std::vector<Ref<RayWheel>>& out) {
    for (auto& c : o->components())
        if (auto* w = dynamic_cast<RayWheel*>(c.get())) out.emplace_back(w);
    for (Object* ch : o->children())
        collect(ch, out);
}
} // namespace

void WheelTestDriver::onSceneStart() {
    // Without this, a repeated start would list the wheels twice.
    wheels_.clear();
    collect(object(), wheels_);
}

void WheelTestDriver::onPhysicsStep() {
    throttle = engine().input().axis("Vertical");
    steer = engine().input().axis("Horizontal");
    for (auto& ref : wheels_) {
        RayWheel* w = ref.get();
        if (!w) continue;
        // Throttle -0.5 with torque 900 gives -450 and no brake; only a throttle of exactly 0
        // brakes.
        w->setMotorTorque(torque * throttle);
        w->setBrakeTorque(throttle == 0 ? brake : 0);
        bool front = object()->toLocalPoint(w->object()->position()).z > 0;
        w->setSteerAngle(front ? steer * steerAngle : 0);
    }
}

void WheelTestDriver::onAfterFrame() {
    for (auto& ref : wheels_) {
        RayWheel* w = ref.get();
        if (!w) continue;
        Object* mesh = w->object()->findChild("Mesh");
        if (!mesh) continue;
        Quat r = w->object()->rotation();
        mesh->setPosition(w->object()->position() - r * kUp * w->extension());
        // The mesh's own turn (a cylinder laid on its side) comes after spin and steer.
        Quat lay = angleAxis(90, kForward);
        // Applied right to left: spin comes before steer, so the steering axis does not turn with
        // the rolling wheel.
        mesh->setRotation(r * angleAxis(w->steerAngle(), kUp) * angleAxis(w->spinAngle(), kRight) *
                          lay);
    }
    if (Object* cam = camera.get()) {
        // Pitch and roll are dropped so they cannot swing the camera. The local variable hides the
        // function, hence tr::.
        Quat heading = angleAxis(tr::heading(object()->rotation()), kUp);
        cam->setPosition(object()->position() + heading * cameraOffset);
        cam->lookAt(object()->position() + Vec3(0, 1, 0));
    }
}

} // namespace tr
