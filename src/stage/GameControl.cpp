/*
 * Runs one stage from truck creation to the finish. onCreate() settles level, type and truck, and
 * onSceneStart() wires the cameras and panels to them. wpBlock then supplies the checkpoint list,
 * and each checkpoint passed calls wpNext(), which ends in finish(). START, PAUSE and FINISH gate
 * the clock and the truck resets, so a method that moves the stage on has to set them. Progress
 * and the next scene's name travel through the DATA record, which outlives the scene.
 */
#include "stage/GameControl.h"

#include <charconv>
#include <cmath>

#include "ads/MyAds.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/save/PreferenceStore.h"
#include "stage/wayPoint.h"
#include "state/DATA.h"
#include "state/gameData.h"
#include "state/levelObjHandler.h"
#include "truck/camFollow.h"
#include "truck/carDriver.h"

tr::Ref<GameControl> GameControl::gc;

TR_REGISTER(GameControl) {
    t.field("level", &GameControl::level);
    t.field("camScript", &GameControl::camScript);
    t.field("senScript", &GameControl::senScript);
    t.field("lvlType", &GameControl::lvlType);
    t.state("FINISH", &GameControl::FINISH);
    t.state("PAUSE", &GameControl::PAUSE);
    t.state("START", &GameControl::START);
    t.state("IFW", &GameControl::IFW);
    t.state("IBW", &GameControl::IBW);
    t.state("IL", &GameControl::IL);
    t.state("IR", &GameControl::IR);
    t.state("IPW", &GameControl::IPW);
    t.field("sldIPW", &GameControl::sldIPW);
    t.field("pnlC1", &GameControl::pnlC1);
    t.field("pnlC2", &GameControl::pnlC2);
    t.field("btnUD", &GameControl::btnUD);
    t.field("pnlStart", &GameControl::pnlStart);
    t.field("pnlPause", &GameControl::pnlPause);
    t.field("pnlFinish", &GameControl::pnlFinish);
    t.field("objTimer", &GameControl::objTimer);
    t.field("btnNextLvl", &GameControl::btnNextLvl);
    t.field("txtTime", &GameControl::txtTime);
    t.field("txtStart", &GameControl::txtStart);
    t.field("txtFinish", &GameControl::txtFinish);
    t.field("sndWP", &GameControl::sndWP);
    t.state("plrCar", &GameControl::plrCar);
    t.state("waypoints", &GameControl::waypoints);
    t.state("activeWP", &GameControl::activeWP);
    t.field("debug", &GameControl::debug);
    t.state("gameTime", &GameControl::gameTime);
    t.state("minutes", &GameControl::minutes);
    t.state("seconds", &GameControl::seconds);
    t.state("secondsDisp", &GameControl::secondsDisp);
    t.op("setPower", &GameControl::setPower);
    t.op("startLevel", &GameControl::startLevel);
    t.op("quitLevel", &GameControl::quitLevel);
    t.op("replayLevel", &GameControl::replayLevel);
    t.op("nextLevel", &GameControl::nextLevel);
    t.op("pause", &GameControl::pause);
    t.op("flipCar", &GameControl::flipCar);
    t.op("resetCar", &GameControl::resetCar);
}

// ---- timer text ---------------------------------------------------------------------------

GameControl::TimeText GameControl::formatTime(float time) {
    // Traced for 65.25: one minute and 5.25 s give 52.5 tenths, which rounds to the even 52, so s
    // is 5.2 and the text "1:05.2". For 63 the shortest form is "3", which gains the leading zero
    // and then ".0", giving "1:03.0".
    TimeText t;
    t.minutes = static_cast<int>(time) / 60;
    float s = std::fmod(time, 60.0f);
    // Tenths, halfway cases to the even neighbour, the product in single precision.
    volatile float tenths = s * 10.0f;
    s = std::nearbyint(static_cast<float>(tenths)) / 10.0f;
    t.seconds = s;
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, s); // shortest form that reads back
    std::string disp(buf, res.ptr);
    if (s < 10) disp = "0" + disp;
    if (s == std::floor(s)) disp += ".0";
    t.secondsDisp = disp;
    t.text = std::to_string(t.minutes) + ":" + disp;
    return t;
}

std::string GameControl::timeKey(int location, int stage) {
    return "lvlTimeN" + std::to_string(location) + std::to_string(stage);
}

void GameControl::countTime() {
    // Only driving time is summed: the start panel, a pause and the finish panel each hold the
    // clock where it is.
    if (START || PAUSE || FINISH) return;
    gameTime += engine().deltaTime();
    TimeText t = formatTime(gameTime);
    minutes = t.minutes;
    seconds = t.seconds;
    secondsDisp = t.secondsDisp;
    if (txtTime) txtTime->setText(t.text);
}

// ---- creation and scene start -------------------------------------------------------------

void GameControl::onCreate() {
    DATA* d = DATA::gd.get();
    if (!d)
        debug = true;
    else
        lvlType = d->lvlType;
    // From here on, debug being false means that d is not null, and the unguarded uses of d below
    // rest on that. The reverse does not hold: a scene can set debug itself while a record exists,
    // and then it takes lvlType from the record but keeps its own level and the default truck.
    gc = this;
    START = true;
    if (!debug) level = d->currLevel;
    if (debug) pickDebugGroup();
    std::string path = debug ? std::string("Cars/RW1_1-5") : "Cars/" + d->lvlCar;
    tr::Object* car = engine().instantiate(path);
    // On failure plrCar stays empty and the scene carries on, so code that uses the truck has to
    // test the reference first.
    if (!car) {
        tr::log("GameControl: the truck '" + path +
                "' cannot be created; the level cannot be played");
        return;
    }
    plrCar = car->get<carDriver>();
    if (!plrCar)
        tr::log("GameControl: '" + path + "' has no carDriver; the level cannot be played");
}

void GameControl::pickDebugGroup() {
    // The group switch reads the record; without one it sets the scene up for
    // free driving. The scene's own level choice decides here instead.
    auto* handler = static_cast<levelObjHandler*>(engine().findComponentByType("levelObjHandler"));
    if (!handler) return;
    tr::Object* stageGroup = nullptr;
    // Stages count from 1 and the groups from 0, so level 3 takes lvlObjects[2]. The range is
    // checked first because level comes from the scene here and may name a stage that has no
    // group.
    if (lvlType != 0 && level >= 1 && level <= static_cast<int>(handler->lvlObjects.size()))
        stageGroup = handler->lvlObjects[level - 1].get();
    if (lvlType != 0 && !stageGroup) {
        tr::log("GameControl: no object group for stage " + std::to_string(level));
        return;
    }
    if (!stageGroup) return; // free driving: the switch already chose the free group
    // The free group goes off before the stage group comes on; both steps can be repeated, which
    // matters because this method runs at creation and again at scene start.
    if (handler->frObjects) handler->frObjects->setActive(false);
    stageGroup->setActive(true);
}

void GameControl::onSceneStart() {
    // The group switch may come after this controller in the scene.
    if (debug) pickDebugGroup();
    // The slider's position is read once here so that IPW has the right value before setPower() is
    // first called.
    if (sldIPW) IPW = sldIPW->value();
    if (plrCar) {
        tr::ObjectRef truck(plrCar->object());
        if (camScript) camScript->target = truck;
        if (senScript) senScript->target = truck;
    }
    gameTime = 0;
    minutes = 0;
    secondsDisp = "00.0";
    if (pnlStart) pnlStart->setActive(true);
    if (lvlType != 0) {
        if (txtStart) txtStart->setText("Complete the obstacle course as quick as you can");
    } else {
        if (txtStart) txtStart->setText("Have Fun");
        if (objTimer) objTimer->setActive(false);
    }
    DATA* d = DATA::gd.get();
    // Stages count from 1, so currLevel equal to the list's size is the last stage: with ten
    // entries, stage 10 hides the button and stage 9 keeps it.
    if (!debug && d && gameData::gd &&
        d->currLevel >= static_cast<int>(gameData::gd->levelsM1.size()) && btnNextLvl)
        btnNextLvl->setActive(false);
    if (!debug && d && d->optControlType == 1)
        for (auto& b : btnUD)
            if (b) b->setActive(false);
    // The record turns an unset steering position into 1, so this is the layout used until another
    // value is stored. The slider moves by an offset from where it stands, so a second run of this
    // block would shift it another 64 units. Debug scenes take the other branch.
    if (!debug && d && d->optSteerPos == 1) {
        if (pnlC2) pnlC2->setActive(true);
        if (pnlC1) pnlC1->setActive(false);
        if (sldIPW) {
            tr::Object* s = sldIPW->object();
            s->setLocalPosition(s->localPosition() - tr::Vec3(64, 0, 0));
        }
    } else {
        if (pnlC2) pnlC2->setActive(false);
        if (pnlC1) pnlC1->setActive(true);
    }
}

// ---- per frame ----------------------------------------------------------------------------

void GameControl::onFrame() {
    if (engine().input().backKeyDown()) pause();
    // Only type 1 runs the clock; with other types gameTime stays at 0.
    if (lvlType == 1) countTime();
}

// ---- operations ---------------------------------------------------------------------------

void GameControl::setPower() {
    if (sldIPW) IPW = sldIPW->value();
}

void GameControl::startLevel() {
    // pause() sets the time scale to 0 and the operations that leave the scene do not restore it,
    // so it is put back to 1 before driving begins.
    engine().setTimeScale(1);
    if (pnlStart) pnlStart->setActive(false);
    START = false;
}

void GameControl::quitLevel() {
    DATA* d = DATA::gd.get();
    if (!d) {
        // No record to route through: start the game from its boot scene.
        engine().loadScene(engine().settings().getString("bootScene", "boot"));
        return;
    }
    // The destination has to be in the record before the load is requested, since loadScene() is
    // given only the name "levelload".
    d->levelToLoad = "menu";
    engine().loadScene("levelload");
}

void GameControl::replayLevel() {
    if (!DATA::gd) {
        engine().loadScene(engine().sceneName());
        return;
    }
    // levelToLoad and currLevel are left as they are, so they still name the stage being played.
    engine().loadScene("levelload");
}

void GameControl::nextLevel() {
    DATA* d = DATA::gd.get();
    gameData* g = gameData::gd.get();
    if (!d || !g) {
        // No stage list to take the next stage from: this scene again.
        engine().loadScene(engine().sceneName());
        return;
    }
    // Level also serves as the index of the following stage, so it must be below the list's size.
    // From stage 3, currLevel becomes 4 and the scene name comes from levelsM1[3].
    if (level < 0 || level >= static_cast<int>(g->levelsM1.size())) {
        tr::log("GameControl: stage " + std::to_string(level) + " is the last of its location");
        return;
    }
    d->currLevel = level + 1;
    d->levelToLoad = g->levelsM1[level].sceneName;
    engine().loadScene("levelload");
}

void GameControl::pause() {
    carDriver* car = plrCar.get();
    // Works as a toggle. While the start or finish panel is up, this branch is taken too, so the
    // pause panel cannot open over either of them; the time scale is simply set to 1.
    if (PAUSE || FINISH || START) {
        engine().setTimeScale(1);
        if (pnlPause) pnlPause->setActive(false);
        PAUSE = false;
        if (car && car->sndEngine) car->sndEngine->play();
    } else {
        engine().setTimeScale(0);
        if (pnlPause) pnlPause->setActive(true);
        PAUSE = true;
        if (car && car->sndEngine) car->sndEngine->stop();
    }
}

void GameControl::wpNext() {
    // The start checkpoint is passed with activeWP still 0 and makes no sound.
    if (activeWP != 0 && sndWP) sndWP->play();
    // With three checkpoints, the first two calls move activeWP to 1 and 2, and the third finds it
    // on the last index and finishes. The size is cast before the subtraction because an unsigned
    // 0 - 1 would wrap; with an empty list the first call finishes at once.
    if (activeWP < static_cast<int>(waypoints.size()) - 1) {
        activeWP += 1;
        if (wayPoint* wp = waypoints[activeWP].get()) wp->turnON();
    } else {
        // Set before finish() so that the clock is already stopped and gameTime is the final time.
        FINISH = true;
        if (pnlFinish) pnlFinish->setActive(true);
        finish();
    }
}

void GameControl::finish() {
    DATA* d = DATA::gd.get();
    // A scene started on its own plays a stage of no location: the player's
    // records are not its to write.
    if (!d) return;
    auto* prefs = engine().module<tr::PreferenceStore>();
    int loc = d->lvlLocation;
    std::string key = timeKey(loc, level);
    bool first = false;
    if (loc < 0 || loc >= static_cast<int>(d->lastLvlN.size())) {
        tr::log("GameControl: location " + std::to_string(loc) + " has no progress entry");
    } else if (d->lastLvlN[loc] < level) {
        d->lastLvlN[loc] = level;
        first = true;
    }
    if (prefs) {
        // A first finish is judged by the progress, which a damaged save file
        // can lose while the best times stay: a better stored time stays too.
        float stored = prefs->getFloat(key);
        // Zero counts as no stored time. With 62.5 stored, a run of 61 replaces it and one of 70
        // does not. The record text is kept for runs that did not raise the progress.
        if (stored == 0.0f || gameTime < stored) {
            prefs->setFloat(key, gameTime);
            if (!first && txtFinish) txtFinish->setText("New stage record");
        }
    }
    // Everything worth keeping is stored by now, so the returns from here on skip nothing but the
    // advert. A draw below 8 shows none, and menuAS grows only when one is shown.
    if (engine().isEditor()) return;
    int r = engine().random().range(1, 10);
    if (r < 8) return;
    MyAds* ads = MyAds::oo.get();
    if (ads && ads->isReady) {
        ads->ShowAd();
        d->menuAS += 1.0f;
    }
}

void GameControl::flipCar() {
    if (START || PAUSE || FINISH) return;
    // In a stage, flipping means going back to a checkpoint, so it cannot be used to gain ground;
    // free driving uses the truck's own flip.
    if (lvlType != 0)
        resetCar();
    else if (plrCar)
        plrCar->flipCar();
}

void GameControl::resetCar() {
    if (START || PAUSE || FINISH) return;
    // activeWP is the checkpoint still to be reached, so the one before it was passed last:
    // heading for 3 puts the truck at 2. Before the start is passed, index 0 is used as it stands.
    int i = activeWP != 0 ? activeWP - 1 : 0;
    if (i < 0 || i >= static_cast<int>(waypoints.size()) || !waypoints[i] || !plrCar) return;
    plrCar->resetCar(waypoints[i]->object());
}

void GameControl::setCar() {
    // Uses activeWP itself, not the one before it, and does not test START: wpBlock calls this at
    // scene start, while START is still set and resetCar() would do nothing.
    if (activeWP < 0 || activeWP >= static_cast<int>(waypoints.size()) || !waypoints[activeWP] ||
        !plrCar)
        return;
    plrCar->resetCar(waypoints[activeWP]->object());
}
