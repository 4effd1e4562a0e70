// The course car: its drive, steering and friction rules (tables), and on the
// test course its pickups, boosts, hazards, reset points, score, sounds and
// tail lights.
#include <cmath>

#include "course/CameraSensor.h"
#include "course/CameraSwingman.h"
#include "course/SoundEffects.h"
#include "course/taillight.h"
#include "course_fixture.h"
#include "engine/audio/AudioSource.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Particles.h"

namespace {

using coursetest::CourseTest;
using Pedal = Car::Pedal;

// ---- the rules ------------------------------------------------------------------------------

TEST(CarRules, TheDriveRuleForEachPedalAndSpeed) {
    struct Case {
        bool f, b;
        float speed, extra;
        Pedal want;
    };
    const Case cases[] = {
        {true, false, 0, 0, Pedal::Forward},
        {true, false, 19.9f, 0, Pedal::Forward},
        {true, false, 20, 0, Pedal::Coast},         // at the top speed: no rule of the first two
        {true, false, 20.4f, 0.5f, Pedal::Forward}, // pickups raise the top speed
        {true, false, -0.99f, 0, Pedal::Forward},
        {true, false, -1, 0, Pedal::Brake}, // -1 is not above -1; below 0 it brakes
        {true, false, -3, 0, Pedal::Brake},
        {false, true, 0, 0, Pedal::Backward},
        {false, true, 0.99f, 0, Pedal::Backward},
        {false, true, 1, 0, Pedal::Brake},
        {false, true, 5, 0, Pedal::Brake},   // backward while rolling forward
        {false, true, -20, 0, Pedal::Coast}, // flat out in reverse
        {true, true, 0, 0, Pedal::Forward},  // both: forward wins
        {true, true, 5, 0, Pedal::Forward},
        {false, false, 5, 0, Pedal::Coast},
        {false, false, -5, 0, Pedal::Coast},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f << c.b << " at " << c.speed << " + " << c.extra);
        EXPECT_EQ(Car::pedal(c.f, c.b, c.speed, 20, c.extra), c.want);
    }
}

TEST(CarRules, TouchSteeringStepsStopsAndReturns) {
    // Right held from straight ahead: step 3 reaches 21 in seven frames and
    // stops; step 2 goes one step past, to 22.
    for (auto [rate, frames, last] : {std::tuple{3, 7, 21.0f}, std::tuple{2, 11, 22.0f}}) {
        float a = 0;
        for (int i = 0; i < 20; ++i) {
            a = Car::touchSteer(a, 0, false, true, rate, 2);
            if (i == frames - 1) {
                EXPECT_EQ(a, last) << "rate " << rate;
            }
        }
        EXPECT_EQ(a, last);
        EXPECT_EQ(Car::touchSteer(-a, 0, true, false, rate, 2), -last); // and left
    }
    struct Case {
        float a, h;
        bool tl, tr;
        float want;
    };
    const Case cases[] = {
        {2.5f, 0, false, false, 0}, // inside the band: straight at once
        {-2.9f, 0, false, false, 0},
        {3.0f, 0, false, false, 1.0f}, // at the band's edge: one return step (2)
        {-10, 0, false, false, -8},
        {10, 0, true, true, 8},      // both flags, axis at 0: returns
        {10, 0.5f, true, true, 10},  // both flags, axis between: no change
        {10, 0.5f, false, false, 8}, // no flags: returns
        {0, 1, false, false, 3},     // the axis alone steers
        {0, -1, false, false, -3},
        {0, 1, true, false, 3}, // the axis before the flags
    };
    for (const Case& c : cases)
        EXPECT_EQ(Car::touchSteer(c.a, c.h, c.tl, c.tr, 3, 2), c.want)
            << c.a << " " << c.h << " " << c.tl << c.tr;
}

TEST(CarRules, TiltSteeringAndFriction) {
    struct Tilt {
        float x;
        int rate;
        float want;
    };
    for (Tilt c : {Tilt{0.4f, 2, 12.8f}, Tilt{0.45f, 2, 21}, Tilt{-0.45f, 2, -21}, Tilt{0.1f, 3, 0},
                   Tilt{-0.1f, 3, 0}, Tilt{0.11f, 1, 0.11f * 16}, Tilt{0.28f, 3, 13.44f},
                   Tilt{0.29f, 3, 21}})
        EXPECT_NEAR(Car::tiltAngle(c.x, c.rate), c.want, 1e-5f) << c.x << " at " << c.rate;
    struct Stiff {
        float v, want;
    };
    for (Stiff c : {Stiff{0, 1}, Stiff{1, 1}, Stiff{4, 1 - 0.10857143f * 4}, Stiff{7, 0.24f},
                    Stiff{7.01f, 0.24f}, Stiff{30, 0.24f}})
        EXPECT_NEAR(Car::stiffnessFor(c.v), c.want, 1e-6f) << c.v;
    EXPECT_NEAR(Car::stiffnessFor(4), 0.5657f, 1e-4f);
    struct Pitch {
        float s, last, want;
    };
    for (Pitch c : {Pitch{0.5f, 0.9f, 0.6f}, Pitch{1, 0.77f, 0.77f}, Pitch{5.5f, 0, 0.8f},
                    Pitch{10, 0.9f, 0.9f}, Pitch{12, 0, 1}})
        EXPECT_NEAR(Car::enginePitch(c.s, c.last), c.want, 1e-5f) << c.s;
    EXPECT_NEAR(Car::speedFromRpm(1000), 35.4192f, 1e-3f); // km/h for a 0.188 m wheel
}

// ---- on the test course ---------------------------------------------------------------------

TEST_F(CourseTest, SceneStartSetsTheCarUp) {
    start();
    Car* c = car();
    EXPECT_EQ(c->torque, 30);
    EXPECT_EQ(c->maxSpeed, 20);
    EXPECT_EQ(c->resetCnt, 0);
    EXPECT_TRUE(c->controlScript);
    EXPECT_TRUE(c->camScript);
    EXPECT_TRUE(c->camSensScript);
    EXPECT_EQ(c->wfl->sidewaysFriction(), (tr::FrictionCurve{1, 1000, 2, 500, 1 / 1.5f}));
    EXPECT_NEAR(glm::length(body()->centerOfMass() - find("centerOfMass")->localPosition()), 0,
                1e-5f);
}

TEST_F(CourseTest, FrictionSoftensWithTheBodySpeedAndOnIce) {
    start(); // waiting at time scale 0: no step changes the velocity
    for (bool ice : {false, true}) {
        car()->onIce = ice;
        body()->setVelocity(tr::Vec3(0, 0, 4));
        frames(1);
        float k = ice ? 0.1f : 1.0f;
        for (tr::CarWheel* w : {car()->wfl.get(), car()->wrr.get()}) {
            EXPECT_NEAR(w->forwardFriction().stiffness, 0.5657f * k, 1e-4f);
            EXPECT_NEAR(w->sidewaysFriction().stiffness, 0.3771f * k, 1e-4f);
            EXPECT_EQ(w->forwardFriction().extremumValue, 1000);
        }
    }
}

TEST_F(CourseTest, PedalsSetTheWheelsAndTheTailLights) {
    start();
    play();
    simulate(0.5); // settled at the start
    engine->input().setKey("up", true);
    frames(2);
    for (tr::CarWheel* w :
         {car()->wfl.get(), car()->wfr.get(), car()->wrl.get(), car()->wrr.get()}) {
        EXPECT_EQ(w->motorTorque(), 30);
        EXPECT_EQ(w->brakeTorque(), 0);
    }
    EXPECT_FALSE(car()->brakesOn);
    simulate(1);
    EXPECT_GT(car()->currentSpeed(), 5);
    // Backward while rolling forward: the brake, the motor as it was.
    float motor = car()->wrl->motorTorque(); // 30, or 0 while at the top speed
    engine->input().setKey("up", false);
    engine->input().setKey("down", true);
    frames(1);
    EXPECT_EQ(car()->wrl->brakeTorque(), 50);
    EXPECT_EQ(car()->wfr->brakeTorque(), 50);
    EXPECT_TRUE(car()->brakesOn);
    EXPECT_EQ(car()->wrl->motorTorque(), motor);
    auto* tl = find("taillights");
    EXPECT_TRUE(find("HaloL")->activeInHierarchy());
    EXPECT_TRUE(find("HaloR")->activeInHierarchy());
    EXPECT_EQ(tl->get<tr::MeshRenderer>()->material(), tl->get<taillight>()->matOn);
    engine->input().setKey("down", false);
    frames(1);
    EXPECT_FALSE(car()->brakesOn); // coasting
    EXPECT_FALSE(find("HaloL")->activeInHierarchy());
    EXPECT_EQ(tl->get<tr::MeshRenderer>()->material(), tl->get<taillight>()->matOff);
    // Paused: the brake holds and the lights show it.
    tapKey("escape");
    EXPECT_EQ(car()->wrl->brakeTorque(), 30);
    EXPECT_EQ(car()->wrl->motorTorque(), 0);
    EXPECT_TRUE(find("HaloL")->activeInHierarchy());
}

TEST_F(CourseTest, TheGamepadDrivesThroughTheSameAxes) {
    start();
    play();
    engine->input().setGamepadAxis("righttrigger", 1);
    engine->input().setGamepadAxis("leftx", 1);
    frames(3);
    EXPECT_EQ(car()->wrl->motorTorque(), 30);
    EXPECT_GT(steer(), 0);
    engine->input().setGamepadAxis("righttrigger", 0);
    engine->input().setGamepadAxis("leftx", 0.5f); // half way: only full deflection steers
    float a = steer();
    frames(2);
    EXPECT_LT(steer(), a);
    engine->input().setGamepadAxis("leftx", 0);
    engine->input().setGamepadAxis("lefttrigger", 1);
    simulate(1);
    EXPECT_LT(car()->currentSpeed(), -1); // backward
}

TEST_F(CourseTest, TouchImagesSteerAndOppositePressesCancel) {
    start();
    play();
    struct Case {
        std::vector<const char*> held;
        bool fw, bw, tl, tr, br;
    };
    const Case cases[] = {
        {{"gui_up"}, true, false, false, false, false},
        {{"gui_down"}, false, true, false, false, false},
        {{"gui_up", "gui_down"}, false, false, false, false, false},
        {{"gui_left"}, false, false, true, false, false},
        {{"gui_left", "gui_right"}, false, false, false, false, false},
        {{"gui_brake"}, false, false, false, false, true},
        {{"gui_right", "gui_up", "gui_brake"}, true, false, false, true, true},
    };
    for (const Case& c : cases) {
        for (const char* n : c.held)
            finger(n, true);
        frames(3);
        EXPECT_EQ(car()->FW, c.fw);
        EXPECT_EQ(car()->BW, c.bw);
        EXPECT_EQ(car()->TL, c.tl);
        EXPECT_EQ(car()->TR, c.tr);
        EXPECT_EQ(car()->BR, c.br);
        for (const char* n : c.held)
            finger(n, false);
        frames(3);
    }
    EXPECT_TRUE(logged("UI Image Touched!"));
    // Right held: the wheels turn 2 a frame (the options' default rate) up to
    // one step past 21; both held: they return.
    finger("gui_right", true);
    simulate(0.5);
    EXPECT_EQ(steer(), 22);
    EXPECT_EQ(car()->wfr->steerAngle(), 22);
    finger("gui_left", true);
    simulate(0.5);
    EXPECT_EQ(steer(), 0);
}

TEST_F(CourseTest, TiltSteersWhenTheOptionsSaySo) {
    DATA* d = bootRecord();
    d->optControlType = 1;
    d->optSteerRate = 2;
    start();
    play();
    engine->input().setTilt(0.4f);
    frames(1);
    EXPECT_NEAR(steer(), 12.8f, 1e-4f);
    engine->input().setTilt(0.45f);
    frames(1);
    EXPECT_EQ(steer(), 21);
    finger("gui_left", true); // touch flags play no part
    frames(3);
    EXPECT_EQ(steer(), 21);
}

TEST_F(CourseTest, SpeedPickupsRaiseTheTopSpeedAndABoostAddsToIt) {
    start();
    play();
    tr::Vec3 spot(-9, 0, 4);
    for (int i = 0; i < 3; ++i) {
        engine->instantiate("Prefabs/Course/PickupSpeed", spot + tr::Vec3(0, 0, 3.0f * i),
                            tr::Quat(1, 0, 0, 0));
        placeCar(spot + tr::Vec3(0, 0, 3.0f * i));
        frames(3);
    }
    EXPECT_FLOAT_EQ(car()->extraSpeed, 1.5f);
    EXPECT_FLOAT_EQ(car()->maxSpeed + car()->extraSpeed, 21.5f);
    int picks = find("Channel1")->get<tr::AudioSource>()->playCount();
    EXPECT_EQ(picks, 3);
    placeIn("puBoost");
    EXPECT_TRUE(car()->isBoosting);
    EXPECT_FLOAT_EQ(car()->maxSpeed + car()->extraSpeed, 26.5f);
    EXPECT_EQ(car()->torque, 45);
    EXPECT_FALSE(find("puBoost")); // taken
    // Two seconds of game time later (2.5 s of real time at 0.8) it is over.
    simulate(2.4);
    EXPECT_TRUE(car()->isBoosting);
    simulate(0.2);
    EXPECT_FALSE(car()->isBoosting);
    EXPECT_EQ(car()->torque, 30);
    EXPECT_FLOAT_EQ(car()->maxSpeed, 20);
    EXPECT_FLOAT_EQ(car()->extraSpeed, 1.5f); // pickups stay
    placeIn("puTorque");
    EXPECT_EQ(car()->extraTorque, 1);
}

TEST_F(CourseTest, TwoBoostsHalfASecondApartQueueIntoAboutFourSeconds) {
    start();
    play();
    placeCar(find("puBoost")->position());
    double t0 = -1;
    for (int i = 0; i < 10 && t0 < 0; ++i) {
        frames(1);
        if (car()->isBoosting) t0 = engine->gameTime();
    }
    ASSERT_GE(t0, 0);
    simulate(0.5 / 0.8);
    // The pad stays where it is; driving over it queues the second boost.
    placeIn("pdBoost");
    EXPECT_TRUE(find("pdBoost"));
    int off = 0, gap = 0;
    double end = -1, firstOff = 0;
    for (int i = 0; i < 60 * 8 && end < 0; ++i) {
        frames(1);
        if (car()->isBoosting) {
            if (off) gap = off;
            off = 0;
        } else if (++off == 1) {
            firstOff = engine->gameTime();
        } else if (off > 3) {
            end = firstOff;
        }
    }
    ASSERT_GT(end, 0);
    EXPECT_NEAR(end - t0, 4.0, 0.1);
    EXPECT_LE(gap, 1); // at most a frame between the two
    EXPECT_EQ(car()->torque, 30);
    EXPECT_FLOAT_EQ(car()->maxSpeed, 20);
}

TEST_F(CourseTest, ACrashEndsTheRunForGood) {
    start();
    play();
    simulate(0.3);
    int thumps = find("Channel2")->get<tr::AudioSource>()->playCount();
    placeIn("FAIL");
    EXPECT_TRUE(MainControl::FAIL);
    EXPECT_TRUE(car()->isCrashed);
    EXPECT_TRUE(car()->audioScript->isCrashed);
    EXPECT_FALSE(find("cshadow")->activeInHierarchy());
    EXPECT_FALSE(find("taillights")->activeInHierarchy());
    for (auto* r : {find("Shell")->get<tr::MeshRenderer>(), find("Tyre")->get<tr::MeshRenderer>()})
        EXPECT_FALSE(r->enabled());
    tr::Object* boom = find("Explosion");
    ASSERT_TRUE(boom);
    EXPECT_LT(glm::length(boom->position() - carObject()->position()), 0.5f);
    EXPECT_GT(boom->findChild("Fire")->get<tr::Particles>()->liveCount(), 0);
    frames(2);
    for (tr::CarWheel* w : {car()->wfl.get(), car()->wrr.get()}) {
        EXPECT_EQ(w->motorTorque(), 0);
        EXPECT_EQ(w->brakeTorque(), 90);
    }
    EXPECT_EQ(car()->calcScore(), 0);
    // Nothing more: no second explosion in the crash block, a silent thump.
    engine->input().setKey("up", true);
    placeCar(find("FAILF")->position() - tr::Vec3(0, 0.3f, 0.75f));
    simulate(1);
    int explosions = 0;
    for (auto& o : engine->objects())
        explosions += o->name() == "Explosion" && !o->destroyed();
    EXPECT_EQ(explosions, 1);
    EXPECT_EQ(find("Channel2")->get<tr::AudioSource>()->playCount(), thumps);
    EXPECT_EQ(car()->wrl->motorTorque(), 0);
    // The reset button does nothing now; the "reset" key still moves the car.
    press("btn_reset");
    EXPECT_GT(glm::length(carObject()->position() - find("Start")->position()), 5.0f);
    engine->input().setKey("r", true);
    frames(1);
    engine->input().setKey("r", false);
    EXPECT_LT(glm::length(carObject()->position() - find("Start")->position()), 0.05f);
}

TEST_F(CourseTest, TheSolidCrashBlockCrashesOnContactAndThumps) {
    start();
    play();
    simulate(0.3);
    auto* thump = find("Channel2")->get<tr::AudioSource>();
    int before = thump->playCount();
    placeCar(find("FAILF")->position() + tr::Vec3(0, -0.3f, -1.2f));
    engine->input().setKey("up", true);
    for (int i = 0; i < 120 && !MainControl::FAIL; ++i)
        frames(1);
    EXPECT_TRUE(MainControl::FAIL);
    EXPECT_EQ(thump->playCount(), before + 1);
}

TEST_F(CourseTest, ResetZonesAndResetPoints) {
    start();
    play();
    // Before any reset point a reset zone puts the car at the start.
    placeIn("FAILR");
    tr::Object* s = find("Start");
    EXPECT_LT(glm::length(carObject()->position() - s->position()), 0.05f);
    EXPECT_FALSE(MainControl::FAIL);
    // Reset points only raise the count.
    placeIn("RP3");
    EXPECT_EQ(car()->resetCnt, 3);
    placeIn("RP2");
    EXPECT_EQ(car()->resetCnt, 3);
    placeIn("FAILR");
    EXPECT_LT(glm::length(carObject()->position() - find("RP3")->position()), 0.05f);
    // The reset button: back to RP3, and the camera sensor aims low again.
    car()->camSensScript->targetHeight = 1.2f;
    placeCar(tr::Vec3(-8, 0, 10));
    press("btn_reset");
    EXPECT_LT(glm::length(carObject()->position() - find("RP3")->position()), 0.05f);
    EXPECT_FLOAT_EQ(car()->camSensScript->targetHeight, 0.3f);
    EXPECT_FLOAT_EQ(car()->camSensScript->targetDistance, 1);
}

TEST_F(CourseTest, AResetPastTheListGoesToItsLastEntryAndSaysSo) {
    start();
    play();
    car()->resetCnt = 9; // no scene can get here; a reset must not read past the list
    press("btn_reset");
    EXPECT_LT(glm::length(carObject()->position() - find("RP3")->position()), 0.05f);
    EXPECT_TRUE(logged("has no reset point 9; the car goes to reset point 3")) << allLog();
}

TEST_F(CourseTest, TheScoreOfTheRun) {
    start();
    struct Case {
        int rp, cnt;
        float time;
        int want;
    };
    for (Case c : {Case{5, 4, 90, 1875}, Case{5, 4, 400, 1500}, Case{5, 0, 90, 0},
                   Case{5, 4, 359.9f, 1501}, Case{1, 1, 10, 0}, Case{3, 2, 0, 2000}}) {
        mc()->rpCount = c.rp;
        car()->resetCnt = c.cnt;
        mc()->gameTime = c.time;
        EXPECT_EQ(car()->calcScore(), c.want) << c.rp << " " << c.cnt << " " << c.time;
    }
    // The test course's own count: its three reset points.
    start();
    EXPECT_EQ(mc()->rpCount, 3);
}

TEST_F(CourseTest, APickupAndACollisionInOneFramePlayOnTheirOwnChannels) {
    start();
    play();
    SoundEffects* fx = car()->audioScript.get();
    fx->playPickup();
    fx->playThump();
    auto* c1 = find("Channel1")->get<tr::AudioSource>();
    auto* c2 = find("Channel2")->get<tr::AudioSource>();
    EXPECT_TRUE(c1->isPlaying());
    EXPECT_TRUE(c2->isPlaying());
    EXPECT_EQ(c1->clip.path(), fx->pickupClip.path());
    EXPECT_EQ(c2->clip.path(), fx->thump.path());
    fx->isCrashed = true;
    fx->playPickup();
    EXPECT_EQ(c1->playCount(), 1);
}

TEST_F(CourseTest, TheEngineSoundFollowsTheSpeedAndTheBoards) {
    start();
    auto* engineSound = carObject()->get<tr::AudioSource>();
    EXPECT_FALSE(engineSound->isPlaying());
    play();
    EXPECT_TRUE(engineSound->isPlaying());
    EXPECT_EQ(engineSound->playCount(), 1);
    simulate(0.7); // 0.5 s of game time later it starts again
    EXPECT_EQ(engineSound->playCount(), 2);
    EXPECT_EQ(engineSound->volume, 0); // standing
    engine->input().setKey("up", true);
    simulate(1.5);
    EXPECT_FLOAT_EQ(engineSound->volume, 0.3f);
    EXPECT_GT(engineSound->pitch, 0.9f);
    tapKey("escape");
    EXPECT_TRUE(engineSound->isPaused());
    press("btn_play");
    EXPECT_TRUE(engineSound->isPlaying());
}

} // namespace
