// The menu as a player reaches it with the pointer: every button of every
// panel lies where the hit test finds it, and clicking through them walks the
// panels and makes the level choice.
#include "menu_fixture.h"

#include "engine/core/Screen.h"
#include "engine/ui/UiSystem.h"
#include "menu/rotateMenuCar.h"

namespace menutest {
namespace {

class Pointer : public MenuTest {
  protected:
    tr::UiSystem& ui() { return *tr::UiSystem::current(); }
    // Centre of the control on screen, as the last layout placed it.
    tr::Vec2 centre(const std::string& name) {
        ui().layout();
        const tr::GuiRect* r = ui().screenRectOf(find(name));
        EXPECT_NE(r, nullptr) << name << " is not on screen";
        return r ? r->center() : tr::Vec2{-1, -1};
    }
    // A press and release over the control, routed as the window backend does,
    // then a frame for what the click asked for.
    void click(const std::string& name) {
        tr::Vec2 at = centre(name);
        EXPECT_EQ(tr::uiHitTest(at), find(name)) << name << " is covered or not interactable";
        tr::uiPointerEvent(at, tr::PointerPhase::Down);
        tr::uiPointerEvent(at, tr::PointerPhase::Up);
        frame();
    }
    // Every interactable button visible on the panel on screen is hit where it is drawn.
    void expectEveryButtonReachable() {
        ui().layout();
        int checked = 0;
        for (const auto& p : ui().placed()) {
            tr::Object* o = p.object.get();
            tr::UiButton* b = o ? o->get<tr::UiButton>() : nullptr;
            if (!b || !b->interactable()) continue;
            ++checked;
            EXPECT_EQ(tr::uiHitTest(p.pixels.center()), o) << o->path();
            // Wholly on screen.
            EXPECT_GE(p.pixels.x, 0) << o->path();
            EXPECT_GE(p.pixels.y, 0) << o->path();
            EXPECT_LE(p.pixels.x + p.pixels.w, tr::Screen::width()) << o->path();
            EXPECT_LE(p.pixels.y + p.pixels.h, tr::Screen::height()) << o->path();
        }
        EXPECT_GT(checked, 0) << "panel " << shownPanel();
    }
};

TEST_F(Pointer, EveryPanelIsReachedAndLeftWithThePointer) {
    for (auto size : {std::pair{1280, 720}, std::pair{1920, 1080}, std::pair{1600, 1200}}) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        tr::Screen::setSize(size.first, size.second);
        freshData();
        boot();
        expectEveryButtonReachable();

        click("btnPlay");
        EXPECT_EQ(shownPanel(), 1);
        expectEveryButtonReachable();
        click("btnLoc2");
        EXPECT_EQ(shownPanel(), 2);
        EXPECT_EQ(data().lvlLocation, 2);
        EXPECT_EQ(text("txtLocation"), "Frostpeak Pass");
        expectEveryButtonReachable();
        click("btnBackStages");
        click("btnBackLocations");
        EXPECT_EQ(shownPanel(), 0);

        click("btnCourses");
        EXPECT_EQ(shownPanel(), 4);
        EXPECT_EQ(sprite("btnLevel2"), "ui/stage_locked.png"); // prepared on the way in
        expectEveryButtonReachable();
        click("btnBackCourses");

        click("btnFree");
        EXPECT_EQ(shownPanel(), 3);
        expectEveryButtonReachable();
        click("btnBackFree");

        click("btnOptions");
        EXPECT_EQ(shownPanel(), 5);
        EXPECT_EQ(menu()->txtMusic->text(), "ON"); // prepared on the way in
        expectEveryButtonReachable();
        click("btnSteerRatePlus");
        EXPECT_EQ(data().optSteerRate, 3);
        click("btnMusicToggle");
        EXPECT_FALSE(data().optMusicOn);
        click("btnBackOptions");
        EXPECT_EQ(shownPanel(), 0);
        EXPECT_EQ(menu()->menuMap, std::vector<int32_t>{0});
    }
    tr::Screen::setSize(1280, 720);
}

TEST_F(Pointer, AStageButtonLeadsToTheCarPanelAndBack) {
    boot();
    click("btnPlay");
    click("btnLoc0");
    click("btnLevelN1");
    EXPECT_EQ(shownPanel(), 9);
    EXPECT_EQ(data().currLevel, 1);
    EXPECT_EQ(data().levelToLoad, "levelN1");
    EXPECT_EQ(data().lvlType, 1);
    expectEveryButtonReachable();
    // A locked stage cannot be pressed: the pointer finds nothing there.
    click("btnBackCar");
    EXPECT_EQ(shownPanel(), 2);
    ui().layout();
    const tr::GuiRect* locked = ui().screenRectOf(find("btnLevelN2"));
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(tr::uiHitTest(locked->center()), nullptr);
}

// The showcase car goes with the car panel, whichever way the player leaves it.
TEST_F(Pointer, LeavingTheCarPanelTakesTheShowcaseCarAway) {
    auto showcaseCars = [this] {
        int n = 0;
        for (auto& o : engine->objects())
            if (!o->destroyed() && o->get<rotateMenuCar>()) ++n;
        return n;
    };
    for (bool backKey : {false, true}) {
        SCOPED_TRACE(backKey ? "the back key" : "the back button");
        boot();
        click("btnPlay");
        click("btnLoc0");
        click("btnLevelN1");
        ASSERT_EQ(shownPanel(), 9);
        ASSERT_EQ(showcaseCars(), 1);
        if (backKey) {
            engine->input().setKey("escape", true);
            frame();
            engine->input().setKey("escape", false);
            frame();
        } else {
            click("btnBackCar");
        }
        EXPECT_EQ(shownPanel(), 2);
        EXPECT_EQ(showcaseCars(), 0);
        // Back again to the car panel: one car on the podium, the one chosen last.
        click("btnLevelN1");
        EXPECT_EQ(showcaseCars(), 1);
    }
}

TEST_F(Pointer, FreeDriveButtonsPickTheFreeLevel) {
    const char* suffixes[] = {"1", "a1", "0", "01"};
    for (int i = 0; i < 4; ++i) {
        boot();
        // A stage was picked first and left: the free level is still driven freely.
        click("btnPlay");
        click("btnLoc0");
        click("btnLevelN1");
        ASSERT_EQ(data().lvlType, 1);
        click("btnBackCar");
        click("btnBackStages");
        click("btnBackLocations");
        click("btnFree");
        click("btnFree" + std::to_string(i));
        EXPECT_EQ(shownPanel(), 9);
        EXPECT_EQ(data().levelToLoad, std::string("levelN") + suffixes[i]);
        EXPECT_EQ(data().lvlType, 0);
    }
}

} // namespace
} // namespace menutest
