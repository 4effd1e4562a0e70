// Developer aids in the real menu and stage: the frame-time text and its
// label (editor or developer overlay only), the screenshot key "n" and the
// record's screenshot operation. The files themselves are checked through a
// real window (skipped, with the reason, when no display opens).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "course/course_fixture.h"
#include "engine/app/Backend.h"
#include "engine/core/Screen.h"
#include "engine/render/Capture.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Gui.h"
#include "menu/menu_fixture.h"
#include "props/FPSDisplay.h"
#include "props/screenshot.h"
#include "stage/course_fixture.h"

namespace {

namespace fs = std::filesystem;

// Labels of the last GUI pass at the frame-time label's rectangle.
std::vector<std::string> labelsAtTopLeft() {
    std::vector<std::string> out;
    for (const tr::GuiRecord& r : tr::Gui::current()->lastPass())
        if (r.kind == "label" && r.rect.x == 10 && r.rect.y == 10 && r.rect.w == 100 &&
            r.rect.h == 20)
            out.push_back(r.text);
    return out;
}

TEST(FrameTimeText, SmoothsTowardTheFrameTimeATenthAFrame) {
    struct Case {
        double dt;
        float scale;
        int frames;
        const char* text;
    } cases[] = {
        {0.02, 1, 1, "2.0 ms (500 fps)"},   // a tenth of the gap from 0
        {0.02, 1, 2, "3.8 ms (263 fps)"},   // 2 + 1.8
        {0.02, 1, 200, "20.0 ms (50 fps)"}, // steady 20 ms
        {1.0 / 60, 1, 200, "16.7 ms (60 fps)"},
        {0.02, 0, 200, "20.0 ms (50 fps)"}, // paused: frames still come at their rate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " after " + std::to_string(c.frames) + " frames");
        tr::EngineConfig cfg;
        cfg.seeded = true;
        tr::Engine e(cfg);
        tr::Object* o = e.createObject("DevAids");
        auto* f = o->add<FPSDisplay>();
        e.setTimeScale(c.scale);
        for (int i = 0; i < c.frames; ++i)
            e.frame(c.dt);
        EXPECT_EQ(f->frameText(), c.text);
    }
}

TEST(FrameTimeText, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(FPSDisplay::format(12.25f, 50.5f), "12.3 ms (51 fps)");
    EXPECT_EQ(FPSDisplay::format(16.66f, 60.02f), "16.7 ms (60 fps)");
    EXPECT_EQ(FPSDisplay::format(0, 0), "0.0 ms (0 fps)");
}

class MenuAids : public menutest::MenuTest {
  protected:
    FPSDisplay* fpsDisplay() const { return engine->findComponent<FPSDisplay>(); }
    screenshot* shots() const { return engine->findComponent<screenshot>(); }
    int loggedCount(const std::string& needle) const {
        int n = 0;
        for (auto& l : logLines)
            n += l.find(needle) != std::string::npos;
        return n;
    }
};

TEST_F(MenuAids, TheLabelShowsOnlyInTheEditorOrWithTheDeveloperOverlay) {
    boot();
    ASSERT_TRUE(fpsDisplay());
    frames(3);
    EXPECT_TRUE(labelsAtTopLeft().empty()) << "a player sees no frame-time label";
    auto* r = engine->module<tr::Renderer>();
    r->setDeveloperOverlay(true); // what F3 does
    frames(1);
    auto shown = labelsAtTopLeft();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], fpsDisplay()->frameText());
    EXPECT_NE(shown[0].find(" ms ("), std::string::npos);
    r->setDeveloperOverlay(false);
    frames(1);
    EXPECT_TRUE(labelsAtTopLeft().empty());

    boot(1); // the development editor
    frames(2);
    EXPECT_EQ(labelsAtTopLeft().size(), 1u);
}

TEST_F(MenuAids, EachPressOfNAsksForTheNextScreenshotAndAHeldKeyForOne) {
    boot();
    ASSERT_TRUE(shots());
    tr::Input& in = engine->input();
    in.setKey("n", true);
    frames(10); // held
    in.setKey("n", false);
    frame();
    EXPECT_EQ(shots()->x, 1);
    in.setKey("n", true);
    frame();
    in.setKey("n", false);
    frame();
    EXPECT_EQ(shots()->x, 2);
    // Headless there is no frame to capture: the engine says so, naming the file.
    EXPECT_EQ(loggedCount("screenshot ss/Screenshot0.png"), 1);
    EXPECT_EQ(loggedCount("screenshot ss/Screenshot1.png"), 1);
    EXPECT_EQ(loggedCount("screenshot ss/Screenshot2.png"), 0);
}

class StageAids : public stagetest::CourseTest {};

TEST_F(StageAids, TheStageRigCarriesTheLabelAndTheScreenshotKey) {
    build();
    auto* f = engine->findComponent<FPSDisplay>();
    auto* s = engine->findComponent<screenshot>();
    ASSERT_TRUE(f && s);
    engine->module<tr::Renderer>()->setDeveloperOverlay(true);
    frames(2);
    EXPECT_EQ(labelsAtTopLeft().size(), 1u);
    press("n");
    EXPECT_EQ(s->x, 1);
}

class CourseAids : public coursetest::CourseTest {};

TEST_F(CourseAids, TheCourseRigCarriesTheLabelAndTheScreenshotKeyBeforePlayToo) {
    start(); // the start board: time scale 0
    auto* f = engine->findComponent<FPSDisplay>();
    auto* s = engine->findComponent<screenshot>();
    ASSERT_TRUE(f && s);
    frames(2);
    EXPECT_TRUE(labelsAtTopLeft().empty()); // never shown to a player by default
    engine->module<tr::Renderer>()->setDeveloperOverlay(true);
    frames(2);
    EXPECT_EQ(labelsAtTopLeft().size(), 1u);
    engine->input().setKey("n", true);
    frames(1);
    engine->input().setKey("n", false);
    frames(1);
    EXPECT_EQ(s->x, 1);
}

// ---- through a real window ------------------------------------------------------------------

class WindowAids : public ::testing::Test {
  protected:
    void SetUp() override {
        data = fs::path(::testing::TempDir()) / "trailrig-devaids-window";
        fs::remove_all(data);
        tr::setLogSink([](const std::string&) {}, true);
        tr::EngineConfig cfg;
        cfg.headless = false;
        cfg.seeded = true;
        cfg.dataDir = data.string();
        backend = tr::makeWindowBackend();
        engine = std::make_unique<tr::Engine>(cfg);
        std::string err;
        if (!backend || !backend->open(*engine, err)) {
            engine.reset();
            GTEST_SKIP() << "no display: " << err;
        }
        ASSERT_TRUE(engine->loadSceneNow("boot"));
        for (int i = 0; i < 10 && engine->sceneName() != "menu"; ++i)
            frame();
        ASSERT_EQ(engine->sceneName(), "menu");
        frame();
    }
    void TearDown() override {
        engine.reset(); // the renderer frees its GL objects while the context lives
        backend.reset();
        tr::setLogSink(nullptr);
        fs::remove_all(data);
    }
    void frame() {
        backend->pollEvents(*engine);
        engine->frame(1.0 / 60);
        backend->present(*engine);
    }
    void key(bool down, int frames) {
        engine->input().setKey("n", down);
        for (int i = 0; i < frames; ++i)
            frame();
    }
    // Width and height of a PNG, or (0, 0) when it cannot be read.
    std::pair<int, int> size(const fs::path& p) {
        int w = 0, h = 0;
        std::vector<uint8_t> px;
        std::string err;
        if (!tr::readImageFile(p.string(), w, h, px, err)) return {0, 0};
        return {w, h};
    }

    fs::path data;
    std::unique_ptr<tr::Backend> backend;
    std::unique_ptr<tr::Engine> engine;
};

TEST_F(WindowAids, TwoPressesWriteFilesZeroAndOneAtTwiceTheScreenSize) {
    fs::path ss = data / "screenshots" / "ss";
    EXPECT_FALSE(fs::exists(ss));
    key(true, 1);
    key(false, 1);
    key(true, 12); // held: still one file
    key(false, 1);
    std::pair<int, int> twice{2 * tr::Screen::width(), 2 * tr::Screen::height()};
    EXPECT_EQ(size(ss / "Screenshot0.png"), twice);
    EXPECT_EQ(size(ss / "Screenshot1.png"), twice);
    EXPECT_FALSE(fs::exists(ss / "Screenshot2.png"));

    // The record's own operation: the screen's size, beside the folder.
    DATA::gd->screenShot();
    DATA::gd->screenShot();
    EXPECT_EQ(DATA::gd->sccount, 2);
    std::pair<int, int> once{tr::Screen::width(), tr::Screen::height()};
    EXPECT_EQ(size(data / "screenshots" / "Screenshot0.png"), once);
    EXPECT_EQ(size(data / "screenshots" / "Screenshot1.png"), once);
}

} // namespace
