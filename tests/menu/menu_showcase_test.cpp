// The car showcase: the spinner, the selection and its clamp, the rebuild
// rule, and the car handed to the level.
#include "menu_fixture.h"

#include <cmath>

#include "menu/rotateMenuCar.h"
#include "platform/Math.h"

namespace menutest {
namespace {

using Showcase = MenuTest;

TEST_F(Showcase, TheSpinnerTurnsSixtyDegreesPerSecondAtAnyFrameRate) {
    boot();
    for (double dt : {1.0 / 30.0, 1.0 / 60.0, 1.0 / 144.0}) {
        tr::Object* o = engine->createObject("spun");
        o->add<rotateMenuCar>();
        frame(dt); // first frame: created and started
        float start = tr::heading(o->rotation());
        int n = static_cast<int>(std::lround(1.5 / dt));
        frames(n, dt);
        float turned = tr::deltaAngle(start, tr::heading(o->rotation()));
        EXPECT_NEAR(turned, 60.0 * n * dt, 0.05) << "dt " << dt;
        EXPECT_GT(turned, 0.0f) << "clockwise seen from above";
        engine->destroy(o);
    }
}

TEST_F(Showcase, TheSpinnerStandsStillAtTimeScaleZeroAndKeepsItsOwnUpAxis) {
    boot();
    tr::Object* o = engine->createObject("tilted");
    o->setRotation(tr::fromEuler({20, 0, 10}));
    tr::Vec3 up = o->up();
    o->add<rotateMenuCar>();
    frame();
    tr::Quat before = o->rotation();
    engine->setTimeScale(0);
    frames(30);
    EXPECT_LT(glm::length(glm::vec4(o->rotation().x - before.x, o->rotation().y - before.y,
                                    o->rotation().z - before.z, o->rotation().w - before.w)),
              1e-6f);
    engine->setTimeScale(1);
    frames(30);
    EXPECT_NEAR(glm::length(o->up() - up), 0.0f, 1e-4f);
    EXPECT_GT(glm::length(o->forward() - before * tr::kForward), 0.1f);
}

} // namespace
} // namespace menutest
