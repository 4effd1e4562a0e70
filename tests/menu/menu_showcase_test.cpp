// The car showcase: the spinner, the selection and its clamp, the rebuild
// rule, and the car handed to the level.
#include <climits>

#include "menu_fixture.h"

#include <cmath>

#include "engine/core/Math.h"
#include "engine/physics/RigidBody.h"
#include "menu/rotateMenuCar.h"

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

// The showcase car of the car panel: where it stands, what is switched off on
// it, and the clamp and rebuild rule of the selection.
class Cars : public MenuTest {
  protected:
    tr::Object* car() const { return menu()->cmc.get(); }
    std::string carName() const { return car() ? car()->name() : "<none>"; }
    // The showcase objects alive now (destroys take effect at the end of a frame).
    int showcaseCars() const {
        int n = 0;
        for (auto& o : engine->objects())
            if (!o->destroyed() && o->get<rotateMenuCar>()) ++n;
        return n;
    }
};

TEST_F(Cars, AStageButtonBuildsTheFirstCarOnThePodium) {
    boot();
    menu()->setLocationStages(0);
    menu()->selectLevelN(1);
    EXPECT_EQ(shownPanel(), 9);
    ASSERT_NE(car(), nullptr);
    EXPECT_EQ(carName(), "RW1_1-5");
    EXPECT_EQ(menu()->selectedCar(), 0);
    EXPECT_EQ(menu()->carList(), gameData::gd->carClassA);
    tr::Object* spawn = find("carSpawnPoint");
    EXPECT_NEAR(glm::length(car()->position() - spawn->position()), 0.0f, 1e-4f);
    // Turned as the spawn point is (210 degrees in the menu scene), before the spinner moves it.
    EXPECT_NEAR(tr::repeat(tr::heading(car()->rotation()), 360.0f), 210.0f, 1e-3f);
    EXPECT_GT(car()->up().y, 0.9999f);
    tr::RigidBody* body = car()->get<tr::RigidBody>();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->isKinematic());
    tr::Component* driver = car()->getComponent("carDriver");
    ASSERT_NE(driver, nullptr);
    EXPECT_FALSE(driver->enabled());
    EXPECT_NE(car()->get<rotateMenuCar>(), nullptr);
    EXPECT_EQ(text("txtCar"), "Truck 1 of 6");

    // Physics leaves it standing on the podium while it turns.
    tr::Vec3 at = car()->position();
    frames(120);
    EXPECT_NEAR(glm::length(car()->position() - at), 0.0f, 1e-3f);
    EXPECT_EQ(showcaseCars(), 1);
}

TEST_F(Cars, StepsClampAtBothEndsAndRebuildTheCar) {
    boot();
    menu()->loadCarMenu();
    EXPECT_EQ(shownPanel(), 9);
    tr::Object* first = car();
    menu()->carSpawn(-1);
    EXPECT_EQ(menu()->selectedCar(), 0);
    EXPECT_EQ(carName(), "RW1_1-5");
    EXPECT_NE(car(), first); // rebuilt even though the selection stayed
    frame();
    EXPECT_EQ(showcaseCars(), 1);

    const char* ids[] = {"RW1_1-5", "RW1B_1-5", "RW1C_1-5", "RW2_1-5", "RW3_1-5", "DEF"};
    for (int i = 1; i <= 5; ++i) {
        menu()->carSpawn(1);
        EXPECT_EQ(menu()->selectedCar(), i);
        EXPECT_EQ(carName(), ids[i]);
    }
    tr::Object* last = car();
    menu()->carSpawn(1);
    EXPECT_EQ(menu()->selectedCar(), 5);
    EXPECT_EQ(carName(), "DEF");
    EXPECT_NE(car(), last);
    EXPECT_EQ(text("txtCar"), "Truck 6 of 6");
    frame();
    EXPECT_EQ(showcaseCars(), 1);
}

TEST_F(Cars, ALargerStepMovesTheSelectionWithoutARebuild) {
    boot();
    menu()->loadCarMenu();
    tr::Object* shown = car();
    menu()->carSpawn(2);
    EXPECT_EQ(menu()->selectedCar(), 2);
    EXPECT_EQ(car(), shown);
    EXPECT_EQ(carName(), "RW1_1-5");
    menu()->carSpawn(-5);
    EXPECT_EQ(menu()->selectedCar(), 0);
    EXPECT_EQ(carName(), "RW1_1-5");
    menu()->carSpawn(7);
    menu()->carSpawn(0); // the next rebuild catches up
    EXPECT_EQ(menu()->selectedCar(), 5);
    EXPECT_EQ(carName(), "DEF");

    // The level gets the car on show, not the selection that ran ahead of it.
    menu()->carSpawn(-1);
    menu()->carSpawn(-2);
    ASSERT_EQ(menu()->selectedCar(), 2);
    ASSERT_EQ(carName(), "RW3_1-5");
    menu()->loadGame();
    EXPECT_EQ(data().lvlCar, "RW3_1-5");
}

TEST_F(Cars, TheLastChoiceIsShownAgainAndLoadGameHandsItToTheLevel) {
    boot();
    menu()->setLocationStages(0);
    menu()->selectLevelN(1);
    menu()->carSpawn(1);
    menu()->setMenuPanel(-1);
    menu()->cleanCarMenu();
    frame();
    EXPECT_EQ(car(), nullptr);
    EXPECT_EQ(showcaseCars(), 0);

    menu()->selectLevelN(1);
    EXPECT_EQ(carName(), "RW1B_1-5");
    menu()->loadGame();
    EXPECT_EQ(data().lvlCar, "RW1B_1-5");
    EXPECT_EQ(data().levelToLoad, "levelN1");
    EXPECT_EQ(data().currLevel, 1);
    EXPECT_EQ(data().lvlType, 1);
    EXPECT_TRUE(engine->sceneLoadPending());
    frame();
    EXPECT_EQ(engine->sceneName(), "levelload");
}

TEST_F(Cars, ALockedStageKeepsTheChoiceButStillShowsTheCarPanel) {
    boot();
    menu()->setLocationStages(2);
    data().levelToLoad = "earlier";
    data().currLevel = 1;
    data().lvlType = 0;
    // lastLvlN[2] is 0: only stage 1 is open. The stage number comes from a control
    // and may be any integer: the openness test must not overflow at the edges.
    for (int n : {3, INT_MAX}) {
        SCOPED_TRACE(n);
        menu()->selectLevelN(n);
        EXPECT_EQ(data().levelToLoad, "earlier");
        EXPECT_EQ(data().currLevel, 1);
        EXPECT_EQ(data().lvlType, 0);
        EXPECT_EQ(shownPanel(), 9);
        EXPECT_EQ(carName(), "RW1_1-5");
    }
    menu()->selectLevelN(INT_MIN);
    EXPECT_EQ(shownPanel(), 9);
}

} // namespace
} // namespace menutest
