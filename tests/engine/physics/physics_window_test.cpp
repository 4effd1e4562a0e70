// The physics test scene in a real window (CI: under Xvfb), driven by key
// presses that go through SDL's event queue like a keyboard's. Skipped, with
// the reason, when no display opens.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/app/Backend.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/physics/RigidBody.h"
#include "engine/physics/TruckWheel.h"
#include "engine/physics/WheelTestDriver.h"
#include "engine/render/Capture.h"

namespace {

class PhysicsWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        tr::setLogSink([this](const std::string& l) { lines.push_back(l); }, true);
        tr::EngineConfig cfg;
        cfg.headless = false;
        cfg.seeded = true;
        cfg.dataDir = ::testing::TempDir() + "/trailrig-physics-window";
        backend = tr::makeWindowBackend();
        engine = std::make_unique<tr::Engine>(cfg);
        std::string err;
        if (!backend || !backend->open(*engine, err)) {
            engine.reset();
            backend.reset();
            tr::setLogSink(nullptr);
            GTEST_SKIP() << "no display: " << err;
        }
    }
    void TearDown() override {
        engine.reset(); // before the window: the renderer frees GL objects in its context
        backend.reset();
        tr::setLogSink(nullptr);
    }
    // Held keys are pressed again every frame: other windows on a shared test
    // display may take the focus, and losing it releases every key.
    void key(SDL_Keycode k, bool down) {
        if (down)
            held.push_back(k);
        else
            held.erase(std::remove(held.begin(), held.end(), k), held.end());
        push(k, down);
    }
    void push(SDL_Keycode k, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = k;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(k);
        e.key.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
        SDL_PushEvent(&e);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            for (SDL_Keycode k : held)
                push(k, true);
            backend->pollEvents(*engine);
            engine->frame(1.0 / 60);
            backend->present(*engine);
        }
    }
    std::vector<SDL_Keycode> held;
    std::unique_ptr<tr::Backend> backend;
    std::unique_ptr<tr::Engine> engine;
    std::vector<std::string> lines;
};

TEST_F(PhysicsWindow, TruckDrivesAndSteersFromTheKeyboard) {
    ASSERT_TRUE(engine->loadSceneNow("physics_drive"));
    frames(60);
    tr::Object* truck = engine->find("Truck");
    ASSERT_TRUE(truck);
    auto* driver = truck->get<tr::WheelTestDriver>();
    tr::Vec3 start = truck->position();
    for (auto* w : {"FL", "FR", "RL", "RR"})
        EXPECT_TRUE(truck->findChild(w)->get<tr::TruckWheel>()->isGrounded());

    key(SDLK_UP, true);
    frames(120);
    EXPECT_GT(driver->throttle, 0.99f);
    EXPECT_GT(truck->position().z - start.z, 5.0f);
    float beforeTurn = tr::heading(truck->rotation());
    key(SDLK_RIGHT, true);
    frames(90);
    key(SDLK_RIGHT, false);
    EXPECT_GT(driver->steer, -0.01f);
    float turned = tr::deltaAngle(beforeTurn, tr::heading(truck->rotation()));
    EXPECT_GT(turned, 20.0f); // right turns clockwise
    key(SDLK_UP, false);
    frames(240);
    EXPECT_EQ(driver->throttle, 0.0f);
    EXPECT_LT(glm::length(truck->get<tr::RigidBody>()->velocity()),
              0.05f); // the released throttle brakes

    // The window shows it: the camera keeps the blue body in the middle of the frame.
    ASSERT_TRUE(engine->captureScreen("physics_drive.png"));
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    std::string err;
    ASSERT_TRUE(
        tr::readImageFile(engine->dataDir() + "/screenshots/physics_drive.png", w, h, px, err))
        << err;
    const uint8_t* mid = &px[(size_t(h) * 6 / 10 * size_t(w) + size_t(w) / 2) * 4];
    EXPECT_GT(mid[2], mid[0] + 40); // blue
    EXPECT_GT(mid[2], mid[1] + 20);
    nlohmann::json rep = engine->report();
    ASSERT_TRUE(rep.contains("physics"));
    EXPECT_GT(rep["physics"]["steps"].get<int>(), 400);
    EXPECT_EQ(rep["physics"]["wheels"].get<int>(), 4);
}

} // namespace
