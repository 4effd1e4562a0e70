/*
 * Checks how game time drives the engine: routine waits, repeating timers, fixed physics steps and
 * the time scale, plus seeded random ranges. The tests put a component on a new object, advance
 * the engine in frames, then read the counters that component keeps. A frame has to run before the
 * first reading, because routines and timers move on only as frames pass.
 */
#include "core_components.h"
#include "props/Probe.h"

namespace {

class Time : public coretest::EngineTest {
  protected:
    Waiter* addWaiter(float seconds) {
        tr::Object* o = engine->createObject("W");
        auto* w = o->add<Waiter>();
        w->seconds = seconds;
        return w;
    }
};

TEST_F(Time, RoutineWaitsGameSecondsThenAFrame) {
    Waiter* w = addWaiter(1.0f);
    frames(1);
    EXPECT_EQ(w->stage, 1); // first step ran inside the start
    double started = engine->gameTime();
    // The 3 s bound ends the loop if the wait never finishes, so the test fails at the next line
    // rather than hanging.
    while (w->stage == 1 && engine->gameTime() < 3)
        frames(1);
    EXPECT_EQ(w->stage, 2);
    EXPECT_GE(engine->gameTime() - started, 1.0 - 1e-6);
    EXPECT_LT(engine->gameTime() - started, 1.0 + 1.0 / 60.0);
    frames(1);
    EXPECT_EQ(w->stage, 3);
}

TEST_F(Time, TimeScaleZeroStopsWaitsTimersAndPhysicsSteps) {
    Waiter* w = addWaiter(0.5f);
    auto* p = engine->createObject("P")->add<Probe>();
    frames(1);
    engine->setTimeScale(0);
    int steps = p->steps;
    simulate(5);
    EXPECT_EQ(w->stage, 1);
    EXPECT_EQ(p->ticks, 0);
    EXPECT_EQ(p->steps, steps);
    engine->setTimeScale(1);
    simulate(0.6);
    EXPECT_EQ(w->stage, 3);
}

TEST_F(Time, RepeatingTimerFirstAfterDelayThenEveryPeriod) {
    auto* p = engine->createObject("P")->add<Probe>(); // ticks after 1 s, then every 1 s
    simulate(0.95);
    EXPECT_EQ(p->ticks, 0);
    // 0.95 + 0.1 = 1.05 s, just past the first tick; two more seconds reach 3.05 s, past the ticks
    // at 2 and 3.
    simulate(0.1);
    EXPECT_EQ(p->ticks, 1);
    simulate(2.0);
    EXPECT_EQ(p->ticks, 3);
}

TEST_F(Time, PhysicsStepsAreFixedAndScaled) {
    auto* p = engine->createObject("P")->add<Probe>();
    frames(1);
    int before = p->steps;
    simulate(1.0);
    EXPECT_NEAR(p->steps - before, 50, 1);
    engine->setTimeScale(0.8f); // the courses: 40 steps per real second
    before = p->steps;
    simulate(1.0);
    EXPECT_NEAR(p->steps - before, 40, 1);
    // A frame far behind is capped instead of spiralling.
    before = p->steps;
    // At scale 0.8 a one-second frame would call for about 40 steps.
    engine->frame(1.0);
    EXPECT_EQ(p->steps - before, tr::Engine::kMaxStepsPerFrame);
}

TEST_F(Time, RoutineOfADestroyedObjectEndsWithoutResuming) {
    Waiter* w = addWaiter(1.0f);
    tr::ObjectRef o = w->object();
    frames(1);
    // The count belongs to the class, so an earlier test's waiters may have raised it.
    Waiter::resumedAfterWait = 0;
    engine->destroy(o.get());
    frames(1);
    EXPECT_FALSE(o);
    simulate(2);
    EXPECT_EQ(Waiter::resumedAfterWait, 0);
}

TEST_F(Time, RandomRangesIncludeBothEnds) {
    bool lo = false, hi = false;
    // With ten equally likely values, 2000 draws practically cannot miss either end.
    for (int i = 0; i < 2000; ++i) {
        int v = engine->random().range(1, 10);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 10);
        lo = lo || v == 1;
        hi = hi || v == 10;
        float f = engine->random().range(-0.05f, 0.05f);
        ASSERT_GE(f, -0.05f);
        ASSERT_LE(f, 0.05f);
    }
    EXPECT_TRUE(lo && hi);
    tr::Random a, b;
    a.seed(7);
    b.seed(7);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(a.range(0, 1000), b.range(0, 1000));
}

} // namespace
