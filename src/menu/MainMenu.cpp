/*
 * Runs the menu scene: controls call the ops registered here, which switch panels, mark level
 * buttons as open or locked, put a car on show and write the player's choices into the DATA
 * record. menuMap keeps the panel history that a back request walks. Choosing a stage or free
 * level goes through the record first, then carSpawn, then the car panel; loadGame finally copies
 * the shown car's name and loads the loading scene. An option step changes the record, stores the
 * value and redraws the labels.
 */
#include "menu/MainMenu.h"

#include <algorithm>

#include "ads/MyAds.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/physics/RigidBody.h"
#include "engine/save/PreferenceStore.h"
#include "engine/services/UrlOpener.h"
#include "engine/ui/UiButton.h"
#include "engine/ui/UiImage.h"
#include "engine/ui/UiText.h"
#include "menu/rotateMenuCar.h"
#include "stage/GameControl.h"
#include "state/DATA.h"
#include "state/gameData.h"

// Scene data reaches the component through these strings: a menuActions step, for one, names its
// op here, so a renamed string cuts off the scenes that use it.
TR_REGISTER(MainMenu) {
    t.field("uiPanels", &MainMenu::uiPanels)
        .field("optRRGroup", &MainMenu::optRRGroup)
        .field("txtMusic", &MainMenu::txtMusic)
        .field("txtControlType", &MainMenu::txtControlType)
        .field("txtSteerPos", &MainMenu::txtSteerPos)
        .field("txtSteerRate", &MainMenu::txtSteerRate)
        .field("txtReturnRate", &MainMenu::txtReturnRate)
        .field("btnLevel", &MainMenu::btnLevel)
        .field("btnLevelN", &MainMenu::btnLevelN)
        .field("btnLocked", &MainMenu::btnLocked)
        .field("btnOpen", &MainMenu::btnOpen)
        .field("rrElements", &MainMenu::rrElements)
        .field("pnlAdvert", &MainMenu::pnlAdvert)
        .field("btnAd1", &MainMenu::btnAd1)
        .field("btnAd2", &MainMenu::btnAd2)
        .field("btnB1", &MainMenu::btnB1)
        .field("btnB2", &MainMenu::btnB2)
        .field("btnB3", &MainMenu::btnB3)
        .field("btnB4", &MainMenu::btnB4)
        .field("btnB2_1", &MainMenu::btnB2_1)
        .field("btnB2_2", &MainMenu::btnB2_2)
        .field("btnB2_3", &MainMenu::btnB2_3)
        .field("btnB2_4", &MainMenu::btnB2_4)
        .field("carSpawnPoint", &MainMenu::carSpawnPoint)
        .state("cmc", &MainMenu::cmc)
        .state("cars", &MainMenu::cars)
        .state("carSel", &MainMenu::carSel)
        .state("menuMap", &MainMenu::menuMap)
        .field("txtCar", &MainMenu::txtCar)
        .op("setMenuPanel", &MainMenu::setMenuPanel)
        .op("exitGame", &MainMenu::exitGame)
        .op("loadFreeLvl", &MainMenu::loadFreeLvl)
        .op("loadStageLvl", &MainMenu::loadStageLvl)
        .op("prepareLvlMenu", &MainMenu::prepareLvlMenu)
        .op("prepareLvlMenuN", &MainMenu::prepareLvlMenuN)
        .op("setLocationStages", &MainMenu::setLocationStages)
        .op("selectLevelN", &MainMenu::selectLevelN)
        .op("selectLevelFree", &MainMenu::selectLevelFree)
        .op("clickBanner", &MainMenu::clickBanner)
        .op("showBanner", &MainMenu::showBanner)
        .op("showBanner2", &MainMenu::showBanner2)
        .op("carSpawn", &MainMenu::carSpawn)
        .op("loadCarMenu", &MainMenu::loadCarMenu)
        .op("cleanCarMenu", &MainMenu::cleanCarMenu)
        .op("loadGame", &MainMenu::loadGame)
        .op("prepareOptMenu", &MainMenu::prepareOptMenu)
        .op("setMusic", &MainMenu::setMusic)
        .op("setControlType", &MainMenu::setControlType)
        .op("setSteerPos", &MainMenu::setSteerPos)
        .op("setSteerRate", &MainMenu::setSteerRate)
        .op("setReturnRate", &MainMenu::setReturnRate);
}

namespace {
void show(const tr::ObjectRef& o, bool on) {
    if (o) o->setActive(on);
}
tr::UiImage* firstImage(tr::Object* o) { return o ? o->getInChildren<tr::UiImage>() : nullptr; }
tr::UiText* firstText(tr::Object* o) { return o ? o->getInChildren<tr::UiText>() : nullptr; }
tr::UiButton* buttonOf(tr::Object* o) { return o ? o->get<tr::UiButton>() : nullptr; }
void setText(const tr::Ref<tr::UiText>& t, const std::string& s) {
    if (t) t->setText(s);
}
} // namespace

// ---- scene start ------------------------------------------------------------------------

void MainMenu::onSceneStart() {
    setMenuPanel(kMainPanel);

    DATA* d = record("the menu start");
    if (tr::AudioSource* m = music()) {
        if (d && d->optMusicOn)
            m->play();
        else
            m->stop();
    }

    // A second draw; it replaces the one made by opening the main panel.
    showBanner();

    if (d && !engine().isEditor()) {
        // Counted before the test, so the divisor includes this start. From zero counts, with an
        // advert ready each time: start 1 tests 0/1 and shows one, starts 2 and 3 give 0.5 and
        // 0.33 and show none, start 4 gives 0.25 and shows the second.
        d->menuLC += 1.0f;
        MyAds* ads = MyAds::oo.get();
        if (advertDue(d->menuAS, d->menuLC)) {
            if (!ads)
                tr::log("MainMenu: no advert component runs; no menu advert");
            else if (ads->isReady) {
                ads->ShowAd();
                // Raised only when an advert was asked for; while none is ready the count stays,
                // so a later start can still be due.
                d->menuAS += 1.0f;
            }
        }
    }

    // Whatever car was chosen before: a level started without the car panel gets this one.
    if (d) d->lvlCar = kDefaultCar;
    // rotateMenuCar turns by deltaTime, so a time scale left at 0 would freeze the showcase car.
    engine().setTimeScale(1);
}

void MainMenu::onFrame() {
    if (!engine().input().backKeyDown()) return;
    // Leaving the car panel takes the showcase car with it, as its back button does.
    if (!menuMap.empty() && menuMap.back() == kCarPanel) cleanCarMenu();
    // Must come second: it takes the car panel off the history, after which the test above would
    // see another panel.
    setMenuPanel(-1);
}

// ---- panels and banners -------------------------------------------------------------------

void MainMenu::setMenuPanel(int num) {
    // A back request drops the last entry and shows the one before: [0, 2, 9] becomes [0, 2] and
    // panel 2 opens. A valid forward request pushes even the panel already on screen, so opening
    // panel 2 twice needs two back steps to leave it.
    if (num < 0) {
        if (menuMap.size() < 2) {
            // Nothing to go back to: stay on the main panel.
            menuMap.assign(1, kMainPanel);
        } else {
            menuMap.pop_back();
        }
        num = menuMap.back();
    } else {
        if (num >= static_cast<int>(uiPanels.size()) || !uiPanels[num]) {
            tr::log("MainMenu: there is no panel " + std::to_string(num));
            return;
        }
        menuMap.push_back(num);
    }
    for (auto& p : uiPanels)
        show(p, false);
    // The back branch has not checked its number: with no panels set, the history still yields 0,
    // which must not index the empty list.
    if (num < static_cast<int>(uiPanels.size())) show(uiPanels[num], true);
    if (num == kMainPanel) showBanner();
}

int MainMenu::bannerFor(int r) {
    // The bounds are inclusive: 39 gives banner 0, 40 gives 1, 60 gives 2, and 80 to 100 give 3.
    if (r <= 39) return 0;
    if (r <= 59) return 1;
    if (r <= 79) return 2;
    return 3;
}

void MainMenu::drawBanner(const tr::ObjectRef* set) {
    // The array must hold four references, since bannerFor answers 0 to 3. All are hidden first,
    // so an earlier draw does not stay beside the new one.
    for (int i = 0; i < 4; ++i)
        show(set[i], false);
    int r = engine().random().range(1, 100);
    show(set[bannerFor(r)], true);
}

void MainMenu::showBanner() {
    const tr::ObjectRef set[4] = {btnB1, btnB2, btnB3, btnB4};
    drawBanner(set);
}

void MainMenu::showBanner2() {
    const tr::ObjectRef set[4] = {btnB2_1, btnB2_2, btnB2_3, btnB2_4};
    drawBanner(set);
}

void MainMenu::clickBanner(std::string url) { tr::UrlOpener::open(url); }

void MainMenu::exitGame() { engine().quit(); }

// volatile forces the quotient into a real float, where a wider register could keep extra digits.
// Counts of 0 and 0 give NaN, which compares false, so no advert is due.
bool MainMenu::advertDue(float shown, float starts) {
    // The quotient is formed in single precision on purpose: 0.31f lies above
    // 0.31, so a quotient of exactly 31/100 shows no advert.
    volatile float q = shown / starts;
    return static_cast<double>(q) < 0.31;
}

// ---- level choice --------------------------------------------------------------------------

void MainMenu::loadFreeLvl(std::string ln) {
    DATA* d = record("loadFreeLvl");
    if (!d) return;
    d->levelToLoad = std::move(ln);
    engine().loadScene("levelload");
}

void MainMenu::loadStageLvl(int n) {
    DATA* d = record("loadStageLvl");
    if (!d) return;
    auto* prefs = engine().module<tr::PreferenceStore>();
    // Without a store the count is 0, which opens course 1 but not course 2: 0 < 1 - 1 is false, 0
    // < 2 - 1 is true.
    int32_t last = prefs ? prefs->getInt("lastLvl") : 0;
    // Locked course buttons can still be pressed; this is what keeps them shut.
    if (last < n - 1) return;
    d->levelToLoad = "level" + std::to_string(n);
    engine().loadScene("levelload");
}

void MainMenu::prepareLvlMenu() {
    auto* prefs = engine().module<tr::PreferenceStore>();
    int32_t last = prefs ? prefs->getInt("lastLvl") : 0;
    int count = std::min<int>(kCourseButtons, static_cast<int>(btnLevel.size()));
    for (int i = 0; i < count; ++i) {
        tr::Object* b = btnLevel[i].get();
        if (!b) continue;
        // The same rule as in loadStageLvl with n = i + 1: a lastLvl of 3 opens entries 0 to 3,
        // which are courses 1 to 4. Open buttons keep the sprite and number they already have.
        bool open = i <= last;
        if (!open) {
            if (tr::UiImage* img = firstImage(b)) img->setSprite(btnLocked);
            if (tr::UiText* txt = firstText(b)) txt->setText("");
        }
        setBest(b, "timeL" + std::to_string(i + 1), open);
    }
}

void MainMenu::prepareLvlMenuN() {
    // Clears what an earlier location left: after one with 8 stages, a location with 5 would
    // otherwise still show buttons 6 to 8.
    for (auto& b : btnLevelN) {
        if (!b) continue;
        if (tr::UiButton* btn = buttonOf(b.get())) btn->setInteractable(false);
        b->setActive(false);
    }
}

void MainMenu::setLocationStages(int setLoc) {
    // Runs before the checks, so a missing record or catalogue leaves no stage buttons instead of
    // those of the previous location.
    prepareLvlMenuN();
    DATA* d = record("setLocationStages");
    if (!d) return;
    d->lvlLocation = setLoc;
    gameData* cat = gameData::gd.get();
    if (!cat) {
        tr::log("MainMenu: no catalogue; no stage buttons");
        return;
    }
    cat->genLevelData();
    int32_t finished = 0;
    if (setLoc >= 0 && setLoc < static_cast<int>(d->lastLvlN.size()))
        finished = d->lastLvlN[setLoc];
    else
        tr::log("MainMenu: no progress is kept for location " + std::to_string(setLoc));
    int count = std::min(cat->levelsM1.size(), btnLevelN.size());
    if (cat->levelsM1.size() > btnLevelN.size())
        tr::log("MainMenu: the location has " + std::to_string(cat->levelsM1.size()) +
                " stages but only " + std::to_string(btnLevelN.size()) + " stage buttons");
    for (int i = 0; i < count; ++i) {
        tr::Object* b = btnLevelN[i].get();
        if (!b) continue;
        b->setActive(true);
        // With 2 finished stages, entries 0 to 2 are open, which are stages 1 to 3. Sprite, label
        // and interactable are set for both outcomes, because the same buttons serve one location
        // after another.
        bool open = i <= finished;
        if (tr::UiImage* img = firstImage(b)) img->setSprite(open ? btnOpen : btnLocked);
        if (tr::UiText* txt = firstText(b)) txt->setText(open ? std::to_string(i + 1) : "");
        if (tr::UiButton* btn = buttonOf(b)) btn->setInteractable(open);
        setBest(b, GameControl::timeKey(setLoc, i + 1), open);
    }
}

void MainMenu::selectLevelN(int n) {
    if (DATA* d = record("selectLevelN")) {
        int loc = d->lvlLocation;
        int32_t finished =
            loc >= 0 && loc < static_cast<int>(d->lastLvlN.size()) ? d->lastLvlN[loc] : 0;
        gameData* cat = gameData::gd.get();
        // The subtraction is done in 64 bits, because the lowest int minus 1 would overflow. With
        // 2 finished, stage 3 passes (2 >= 2) and stage 4 does not (2 >= 3).
        if (int64_t{finished} >= int64_t{n} - 1) { // n comes from a control: any int
            if (cat && !cat->levelsM1.empty()) {
                d->currLevel = n;
                // The scene comes from the first entry whichever stage is chosen; currLevel is
                // what tells the stages apart.
                d->levelToLoad = cat->levelsM1[0].sceneName;
                d->lvlType = 1;
            } else {
                tr::log("MainMenu: the stage list is empty; the level choice stays as it was");
            }
        }
    }
    carSpawn(0);
    setMenuPanel(kCarPanel);
}

void MainMenu::selectLevelFree(std::string ln) {
    if (DATA* d = record("selectLevelFree")) {
        // Adds a prefix, unlike loadFreeLvl: "3" becomes "levelN3". The lvlType of 0 marks a free
        // level, against the 1 set by selectLevelN.
        d->levelToLoad = "levelN" + ln;
        d->lvlType = 0;
    }
    carSpawn(0);
    setMenuPanel(kCarPanel);
}

// ---- car showcase ------------------------------------------------------------------------------

void MainMenu::carSpawn(int step) {
    gameData* cat = gameData::gd.get();
    if (!cat || cat->carClassA.empty()) {
        tr::log("MainMenu: the catalogue lists no cars; nothing to show");
        return;
    }
    cars = cat->carClassA;
    // Stops at both ends instead of wrapping: with 6 cars, step 1 from index 5 stays at 5. The
    // clamp also pulls the index back when the list has become shorter.
    carSel = std::clamp(carSel + step, 0, static_cast<int>(cars.size()) - 1);
    // Larger steps move the selection only; the showcase follows at the next rebuild.
    if (step < -1 || step > 1) return;

    if (cmc) engine().destroy(cmc.get());
    tr::Vec3 pos{0};
    tr::Quat rot{1, 0, 0, 0};
    if (carSpawnPoint) {
        pos = carSpawnPoint->position();
        rot = carSpawnPoint->rotation();
    }
    const std::string& id = cars[carSel];
    tr::Object* car = engine().instantiate("Cars/" + id, pos, rot);
    // Assigned before the null test: a failed load must leave cmc empty, because loadGame then
    // falls back on the selection.
    cmc = car;
    if (!car) return; // the engine has logged why
    // loadGame copies this name into lvlCar, so it has to be the exact catalogue id.
    car->setName(id);
    // Physics must not move the showcase; only the spinner turns it.
    if (tr::RigidBody* body = car->get<tr::RigidBody>()) body->setKinematic(true);
    if (tr::Component* driver = car->getComponent("carDriver")) driver->setEnabled(false);
    car->add<rotateMenuCar>();
    if (txtCar)
        txtCar->setText("Truck " + std::to_string(carSel + 1) + " of " +
                        std::to_string(cars.size()));
}

void MainMenu::loadCarMenu() {
    carSpawn(0);
    setMenuPanel(kCarPanel);
}

void MainMenu::cleanCarMenu() {
    // carSel is kept, so the next carSpawn(0) brings back the same car.
    if (cmc) engine().destroy(cmc.get());
}

void MainMenu::loadGame() {
    DATA* d = record("loadGame");
    if (!d) return;
    if (cmc) {
        // The name is read before the car is destroyed. With neither a car nor a valid selection,
        // lvlCar keeps the value it had, which onSceneStart set to kDefaultCar.
        d->lvlCar = cmc->name();
        engine().destroy(cmc.get());
    } else if (carSel >= 0 && carSel < static_cast<int>(cars.size())) {
        // No car on show (its template failed to load): go with the selection.
        tr::log("MainMenu: no showcase car; starting with " + cars[carSel]);
        d->lvlCar = cars[carSel];
    }
    engine().loadScene("levelload");
}

// ---- options
// ---------------------------------------------------------------------------------------

const char* MainMenu::musicLabel(bool on) { return on ? "ON" : "OFF"; }
const char* MainMenu::controlTypeLabel(int v) { return v != 0 ? "Tilt" : "Touch"; }
const char* MainMenu::steerPosLabel(int v) { return v == 2 ? "Left" : "Right"; }
const char* MainMenu::steerRateLabel(int v) { return v == 1 ? "Low" : v == 2 ? "Normal" : "High"; }
const char* MainMenu::returnRateLabel(int v) {
    return v == 1 ? "Slow" : v == 2 ? "Normal" : "Fast";
}

void MainMenu::prepareOptMenu() {
    DATA* d = record("prepareOptMenu");
    if (!d) return;
    bool touch = d->optControlType == 0;
    for (auto& o : optRRGroup)
        show(o, touch);
    setText(txtMusic, musicLabel(d->optMusicOn));
    setText(txtSteerPos, steerPosLabel(d->optSteerPos));
    setText(txtSteerRate, steerRateLabel(d->optSteerRate));
    setText(txtReturnRate, returnRateLabel(d->optSteerReturn));
    setText(txtControlType, controlTypeLabel(d->optControlType));
    for (auto& o : rrElements)
        show(o, touch);
}

void MainMenu::setMusic() {
    DATA* d = record("setMusic");
    if (!d) return;
    tr::AudioSource* m = music();
    if (d->optMusicOn) {
        d->optMusicOn = false;
        if (m) m->stop();
        storeOption("optMusicOn", 1); // the stored value is a music-off flag
    } else {
        d->optMusicOn = true;
        if (m) m->play();
        storeOption("optMusicOn", 0);
    }
    setText(txtMusic, musicLabel(d->optMusicOn));
}

void MainMenu::setControlType(int step) {
    if (DATA* d = record("setControlType"))
        stepOption(d->optControlType, step, 0, 1, "optControlType");
}

void MainMenu::setSteerPos(int step) {
    if (DATA* d = record("setSteerPos")) stepOption(d->optSteerPos, step, 1, 2, "optSteerPos");
}

void MainMenu::setSteerRate(int step) {
    if (DATA* d = record("setSteerRate")) stepOption(d->optSteerRate, step, 1, 3, "optSteerRate");
}

void MainMenu::setReturnRate(int step) {
    if (DATA* d = record("setReturnRate"))
        stepOption(d->optSteerReturn, step, 1, 3, "optSteerReturn");
}

// ---- helpers
// --------------------------------------------------------------------------------------------

void MainMenu::stepOption(int32_t& field, int step, int lo, int hi, const char* key) {
    // Widened so that a stored value far out of range cannot overflow on the step.
    int64_t v = static_cast<int64_t>(field) + step;
    // A steering rate of 3 with step 1 gives 4 and is cut back to 3; a stored 7 with step -1 gives
    // 6 and also ends at 3.
    field = static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi));
    // Stored even when the clamp left it unchanged.
    storeOption(key, field);
    // All option labels are redrawn, not just one, since the control type also decides which
    // groups are visible.
    prepareOptMenu();
}

void MainMenu::storeOption(const char* key, int32_t value) {
    if (auto* prefs = engine().module<tr::PreferenceStore>()) prefs->setInt(key, value);
}

DATA* MainMenu::record(const char* op) {
    DATA* d = DATA::gd.get();
    // Logged once per component, naming the first operation that found no record; each caller must
    // still test the result for null.
    if (!d && !warnedNoRecord_) {
        // The menu was started on its own, without the boot scene.
        tr::log(std::string("MainMenu: no game-state record; ") + op +
                " and the level choice do nothing");
        warnedNoRecord_ = true;
    }
    return d;
}

void MainMenu::setBest(tr::Object* button, const std::string& prefKey, bool open) {
    tr::UiText* txt = nullptr;
    // rfind from position 0 is a starts-with test, so "txtBest2" matches too. A matching child
    // without a UiText is passed over and the search goes on. Only direct children are looked at,
    // and the button must not be null.
    for (tr::Object* ch : button->children())
        if (ch->name().rfind(kBestLabel, 0) == 0 && (txt = ch->get<tr::UiText>())) break;
    if (!txt) return;
    auto* prefs = engine().module<tr::PreferenceStore>();
    // A locked button skips the store and ends with an empty text, so a time shown earlier is
    // cleared.
    float best = open && prefs ? prefs->getFloat(prefKey) : 0.0f;
    // 0.0 means no record yet; the clock reads as the stage timer does.
    txt->setText(best > 0.0f ? GameControl::formatTime(best).text : std::string());
}

tr::AudioSource* MainMenu::music() const { return object()->get<tr::AudioSource>(); }
