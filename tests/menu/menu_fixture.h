#pragma once
// Fixture for the menu tests: the real game from its boot scene into the real
// menu scene, headless, over a fresh data folder that restart() keeps, so a
// test can play the next run of the game over the same save and preferences.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ads/MyAds.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/save/PreferenceStore.h"
#include "engine/ui/UiButton.h"
#include "engine/ui/UiImage.h"
#include "engine/ui/UiText.h"
#include "menu/MainMenu.h"
#include "state/DATA.h"
#include "state/gameData.h"

namespace menutest {

namespace fs = std::filesystem;

class MenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dataDir = fs::path(::testing::TempDir()) /
                  ("trailrig-menu-" + std::string(info->test_suite_name()) + "-" + info->name());
        fs::remove_all(dataDir);
        fs::create_directories(dataDir);
        tr::setLogSink([this](const std::string& l) { logLines.push_back(l); }, true);
    }
    void TearDown() override {
        engine.reset();
        tr::setLogSink(nullptr);
        fs::remove_all(dataDir);
    }

    // Forgets the save file and the preferences: the next boot is a first launch.
    void freshData() {
        engine.reset();
        fs::remove_all(dataDir);
        fs::create_directories(dataDir);
    }
    // A new engine over the same data folder: the next run of the game.
    void restart(int editor = 0) {
        engine.reset();
        tr::EngineConfig cfg;
        cfg.seeded = true;
        cfg.seed = 7;
        cfg.editor = editor;
        cfg.dataDir = dataDir.string();
        engine = std::make_unique<tr::Engine>(cfg);
    }
    // Starts a run at the boot scene and plays until the menu has started.
    void boot(int editor = 0) {
        restart(editor);
        ASSERT_TRUE(engine->loadSceneNow("boot"));
        for (int i = 0; i < 10 && engine->sceneName() != "menu"; ++i)
            frame();
        ASSERT_EQ(engine->sceneName(), "menu");
        frame(); // the menu's scene start has run
        ASSERT_NE(menu(), nullptr);
    }
    // Leaves the menu and enters it again, as a return from a level does.
    void reenterMenu() {
        ASSERT_TRUE(engine->loadSceneNow("menu"));
        frame();
    }
    void frame(double dt = 1.0 / 60.0) { engine->frame(dt); }
    void frames(int n, double dt = 1.0 / 60.0) {
        for (int i = 0; i < n; ++i)
            frame(dt);
    }
    void quit() {
        engine->quit();
        frame();
        ASSERT_TRUE(engine->quitDone());
    }

    MainMenu* menu() const { return engine->findComponent<MainMenu>(); }
    DATA& data() const { return *DATA::gd; }
    tr::PreferenceStore& prefs() const { return *engine->module<tr::PreferenceStore>(); }
    tr::Object* find(const std::string& name) const { return engine->findIncludingInactive(name); }
    // The object's own flag: controls of a panel that is not on screen count too.
    bool visible(const std::string& name) const {
        tr::Object* o = find(name);
        return o && o->activeSelf();
    }
    std::string text(const std::string& name) const {
        tr::Object* o = find(name);
        tr::UiText* t = o ? o->get<tr::UiText>() : nullptr;
        return t ? t->text() : "<no label " + name + ">";
    }
    std::string sprite(const std::string& name) const {
        tr::Object* o = find(name);
        tr::UiImage* i = o ? o->get<tr::UiImage>() : nullptr;
        return i ? i->sprite() : "<no image " + name + ">";
    }
    bool interactable(const std::string& name) const {
        tr::Object* o = find(name);
        tr::UiButton* b = o ? o->get<tr::UiButton>() : nullptr;
        return b && b->interactable();
    }
    // The panel on screen: the one entry of uiPanels that is visible, or -1.
    int shownPanel() const {
        int shown = -1, count = 0;
        const auto& panels = menu()->uiPanels;
        for (size_t i = 0; i < panels.size(); ++i)
            if (panels[i] && panels[i]->activeInHierarchy()) {
                shown = static_cast<int>(i);
                ++count;
            }
        return count == 1 ? shown : -1;
    }
    // Which banners of the set are visible, as a string of 0/1 ("0100").
    std::string bannersShown(bool second = false) const {
        std::string s;
        for (int i = 1; i <= 4; ++i)
            s += visible(second ? "btnB2_" + std::to_string(i) : "btnB" + std::to_string(i)) ? '1'
                                                                                             : '0';
        return s;
    }
    bool logged(const std::string& needle) const {
        for (auto& l : logLines)
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }

    fs::path dataDir;
    std::unique_ptr<tr::Engine> engine;
    std::vector<std::string> logLines;
};

} // namespace menutest
