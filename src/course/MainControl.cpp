/*
 * Runs a course from its start board to the choice of the next scene. Four static flags hold the
 * state: the scene starts frozen with START set, Play lets time run, and the clock counts only
 * while no flag is set. Each display pass draws the boards whose flags hold, gathers at most one
 * action from buttons and keys, and carries it out at the end. Finished() compares the run's clock
 * with the stored times and picks the message that the finish board shows.
 */
#include "course/MainControl.h"

#include "course/Car.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/core/Screen.h"
#include "engine/save/PreferenceStore.h"
#include "engine/ui/Gui.h"
#include "stage/GameControl.h"
#include "state/DATA.h"

tr::Ref<MainControl> MainControl::mc;
// These flags are static, so they outlive a scene; onSceneStart() has to set all four again for
// each course.
bool MainControl::START = true;
bool MainControl::PAUSE = false;
bool MainControl::END = false;
bool MainControl::FAIL = false;

TR_REGISTER(MainControl) {
    t.field("level", &MainControl::level);
    t.field("levelType", &MainControl::levelType);
    t.field("carScript", &MainControl::carScript);
    t.field("messageBoard", &MainControl::messageBoard);
    t.field("timeBoard", &MainControl::timeBoard);
    t.field("boostBtn", &MainControl::boostBtn);
    t.field("playBtn", &MainControl::playBtn);
    t.field("closeBtn", &MainControl::closeBtn);
    t.field("replayBtn", &MainControl::replayBtn);
    t.field("nextBtn", &MainControl::nextBtn);
    t.field("resetBtn", &MainControl::resetBtn);
    t.state("gameTime", &MainControl::gameTime);
    t.state("minutes", &MainControl::minutes);
    t.state("seconds", &MainControl::seconds);
    t.state("secondsDisp", &MainControl::secondsDisp);
    t.shared("START", &MainControl::START);
    t.shared("PAUSE", &MainControl::PAUSE);
    t.shared("END", &MainControl::END);
    t.shared("FAIL", &MainControl::FAIL);
    t.field("msgBgStyle", &MainControl::msgBgStyle);
    t.field("msgBtnStyle", &MainControl::msgBtnStyle);
    t.field("hudTime", &MainControl::hudTime);
    t.field("timeBoardSt", &MainControl::timeBoardSt);
    t.field("textStyle", &MainControl::textStyle);
    t.state("endMsg", &MainControl::endMsg);
    t.state("rpCount", &MainControl::rpCount);
    t.state("debug", &MainControl::debug);
    t.state("timeText", &MainControl::timeText_);
}

namespace {
const char* kEndMsg = "Stage complete, good job";
const char* kRecordMsg = "New stage record";
} // namespace

std::string MainControl::startMessage(const std::string& levelType) {
    if (levelType == "soccer") return "Push the ball through the obstacle course to finish";
    if (levelType == "free") return "Have fun";
    return "Complete the obstacle course as quick as you can";
}

// A free course replays its own kind of scene: "free" with level 2 gives "freeroam2", any other
// type gives "level2".
std::string MainControl::crashReplayScene(const std::string& levelType, int level) {
    return (levelType == "free" ? "freeroam" : "level") + std::to_string(level);
}

// ---- creation, scene start, per frame -------------------------------------------------------

void MainControl::onCreate() {
    mc = this;
    // Decided once, at creation: a game-state record that appears later does not turn storing on
    // for this course.
    debug = !DATA::gd;
}

void MainControl::onSceneStart() {
    tr::Engine& e = engine();
    START = true;
    PAUSE = END = FAIL = false;
    // Time stands still behind the start board until act() handles Play.
    e.setTimeScale(0);
    gameTime = 0;
    minutes = 0;
    secondsDisp = "00.0";
    timeText_ = "0:00.0";
    rpCount = 0;
    // Back to the plain message, since Finished() overwrites it only on a new record.
    endMsg = kEndMsg;
    int W = tr::Screen::width();
    // Font sizes follow the screen width in whole numbers: at 1320 wide the text gets 33 and the
    // clock 26.
    textStyle.fontSize = W / 40;
    hudTime.fontSize = W / 50;
    rpCount += static_cast<int>(e.findAllWithTag("resetPoint").size());
    DATA* d = DATA::gd.get();
    if (debug) tr::log("MainControl: no game-state record; course times are not stored (debug)");
    // Music is on by default: a course started on its own plays it.
    if (!d || d->optMusicOn)
        if (auto* music = object()->get<tr::AudioSource>()) music->play();
}

bool MainControl::pauseKeyDown() const {
    const tr::Input& in = engine().input();
    return in.backKeyDown() || in.gamepadButtonDown("b") || in.gamepadButtonDown("back");
}

void MainControl::onFrame() {
    if (pauseKeyDown()) {
        PAUSE = true;
        engine().setTimeScale(0);
        if (Car* c = carScript.get()) c->audioPause();
    }
    // The clock stops under any board, so time spent reading the start or pause board never counts
    // toward the result.
    if (PAUSE || END || START || FAIL) return;
    countTime();
}

void MainControl::countTime() {
    // Adds up scaled frame time; the display strings below are derived anew from this total, so
    // rounding in them never builds up.
    gameTime += engine().deltaTime() * kClockRate;
    GameControl::TimeText t = GameControl::formatTime(gameTime);
    minutes = t.minutes;
    seconds = t.seconds;
    secondsDisp = t.secondsDisp;
    timeText_ = t.text;
}

// ---- records --------------------------------------------------------------------------------

void MainControl::Finished() {
    // Takes gameTime as it stands, so call it once the run's time is final. Without a preference
    // store it leaves the standard message and records nothing.
    auto* prefs = engine().module<tr::PreferenceStore>();
    if (!prefs) return;
    // Without the record this is a developer's run: the message as the records
    // would give it, and nothing written into the player's records.
    bool store = !debug;
    std::string timeKey = lvlTimeKey(level);
    // Read before anything is written, so the comparisons below see the earlier time. With lastLvl
    // 3, level 4 and no time stored (0), a run of 62.5 sets lastLvl to 4 and stores 62.5.
    float lvlTime = prefs->getFloat(timeKey);
    if (prefs->getInt("lastLvl") < level) {
        if (store) prefs->setInt("lastLvl", level);
        // A best time is only ever replaced by a lower one.
        if (store && (lvlTime == 0.0f || gameTime < lvlTime)) prefs->setFloat(timeKey, gameTime);
    } else if (gameTime < lvlTime) {
        if (store) prefs->setFloat(timeKey, gameTime);
    }
    float best = prefs->getFloat(timeLKey(level));
    // This second time, under its own key, decides the message. Zero means no time yet, so a first
    // run counts as a record; equalling the best does not.
    if (best == 0.0f || best > gameTime) {
        if (store) prefs->setFloat(timeLKey(level), gameTime);
        endMsg = kRecordMsg;
    }
}

// ---- display pass ---------------------------------------------------------------------------

MainControl::Board MainControl::topBoard() const {
    // The order is the reverse of the drawing order in onGui(), so the board that gets the keys is
    // the one drawn last, over the others.
    if (FAIL) return Board::Crash;
    if (END) return Board::Finish;
    if (PAUSE && !START) return Board::Pause;
    if (START) return Board::Start;
    return Board::None;
}

const std::string& MainControl::imageOf(Action a) const {
    switch (a) {
    case Action::Play:
    case Action::Resume:
        return playBtn;
    case Action::Close:
        return closeBtn;
    case Action::Next:
        return nextBtn;
    // Replay and CrashReplay share the replay image.
    default:
        return replayBtn;
    }
}

bool MainControl::keyFor(Action a, bool primary) const {
    const tr::Input& in = engine().input();
    // The confirming keys work for one button per board, while the replay and close keys below
    // work for their own button whether or not it is primary.
    if (primary &&
        (in.keyDown("return") || in.gamepadButtonDown("a") || in.gamepadButtonDown("start")))
        return true;
    if ((a == Action::Replay || a == Action::CrashReplay) &&
        (in.keyDown("r") || in.gamepadButtonDown("y")))
        return true;
    return a == Action::Close && in.keyDown("l");
}

tr::GuiRect MainControl::boardRect(int W, int H) {
    // Centred across the screen: the left edge lies w/4.4 left of the middle and the width is
    // twice that. At 1320 wide the board runs from 360 to 960. Its height comes from the width
    // too, only its top from the screen height.
    float w = static_cast<float>(W);
    return {static_cast<float>(W / 2) + w / -4.4f, static_cast<float>(H / 6), w / 2.2f,
            static_cast<float>(W / 3)};
}

MainControl::Action MainControl::board(const std::string& message,
                                       std::initializer_list<Action> buttons, bool top) {
    // Dereferenced unchecked: call this only within a display pass, as onGui() does after its own
    // null check.
    tr::Gui& g = *tr::Gui::current();
    int W = g.screenWidth(), H = g.screenHeight();
    float side = static_cast<float>(W / 12);
    g.beginArea(boardRect(W, H), msgBgStyle);
    g.flexibleSpace();
    g.box(message, textStyle);
    g.flexibleSpace();
    g.beginRow();
    g.space(20);
    // The button the confirming keys press: next when there is one, else the first.
    Action primary = Action::None;
    // For Replay, Next, Close this ends on Next; with None in the middle it stays on Replay.
    for (Action a : buttons)
        if (primary == Action::None || a == Action::Next) primary = a;
    Action pressed = Action::None;
    size_t i = 0;
    for (Action a : buttons) {
        if (i++ > 0) g.flexibleSpace();
        if (a == Action::None) continue; // no next course: two flexible spaces in a row
        bool hit = g.imageButton(imageOf(a), msgBtnStyle, {side, side});
        // Keys count only on the top board, so one key press cannot answer two boards drawn in the
        // same pass.
        if (top && keyFor(a, a == primary)) hit = true;
        // The first hit wins, but the loop goes on so that the remaining buttons are still drawn.
        if (hit && pressed == Action::None) pressed = a;
    }
    g.space(20);
    g.endRow();
    g.space(20);
    g.endArea();
    return pressed;
}

void MainControl::onGui() {
    tr::Gui* gp = tr::Gui::current();
    if (!gp) return;
    tr::Gui& g = *gp;
    int W = g.screenWidth(), H = g.screenHeight();
    float w = static_cast<float>(W);

    float r = static_cast<float>(W / 15);
    // The button is drawn in every state, but a press takes effect only during a run with a car
    // that has not crashed.
    if (g.imageButton({40, 45, r, r}, resetBtn, msgBtnStyle)) {
        Car* c = carScript.get();
        if (!PAUSE && !END && !START && !FAIL && c && !c->isCrashed) c->resetCar();
    }

    // Free courses show no clock. The image and the text are two separate areas from the top edge,
    // each centred by flexible spaces; the text's area is lower in height, so it sits slightly
    // above the image's middle.
    if (levelType != "free") {
        g.beginArea({0, 0, w, static_cast<float>(H / 12)});
        g.flexibleSpace();
        g.beginRow();
        g.flexibleSpace();
        g.imageBox(timeBoard, timeBoardSt, {static_cast<float>(W / 6), 0});
        g.flexibleSpace();
        g.endRow();
        g.flexibleSpace();
        g.endArea();
        g.beginArea({0, 0, w, static_cast<float>(H / 16)});
        g.flexibleSpace();
        g.beginRow();
        g.flexibleSpace();
        g.label(std::to_string(minutes) + ":" + secondsDisp, hudTime);
        g.flexibleSpace();
        g.endRow();
        g.flexibleSpace();
        g.endArea();
    }

    // Every board whose state holds is drawn, in this order, in one rectangle;
    // the keys go to the one on top.
    Board top = topBoard();
    Action a = Action::None;
    // Keeps the first action when several boards report one, so a single action reaches act().
    auto take = [&a](Action x) {
        if (a == Action::None) a = x;
    };
    if (START)
        take(board(startMessage(levelType), {Action::Play, Action::Close}, top == Board::Start));
    if (PAUSE && !START && !END)
        take(board("Game paused", {Action::Resume, Action::Close}, top == Board::Pause));
    if (END) {
        // The level equal to kLastWithNext still offers Next; beyond it None keeps the gap in the
        // row.
        Action next = level <= kLastWithNext ? Action::Next : Action::None;
        take(board(endMsg, {Action::Replay, next, Action::Close}, top == Board::Finish));
    }
    if (FAIL)
        take(board("You have crashed", {Action::CrashReplay, Action::Close}, top == Board::Crash));
    // Runs after all drawing, so a scene change or a cleared flag cannot alter the boards halfway
    // through the pass.
    act(a);
}

// ---- button actions -------------------------------------------------------------------------

void MainControl::leaveTo(const std::string& scene) {
    tr::Engine& e = engine();
    if (DATA* d = DATA::gd.get()) {
        // The target goes into the record before the loading scene is requested, as that scene's
        // name says nothing about where to go.
        d->levelToLoad = scene;
        e.loadScene("levelload");
        return;
    }
    // No record to route through the loading scene: the menu needs one, so
    // the game starts from its boot scene; a course loads directly.
    if (scene == "menu")
        e.loadScene(e.settings().getString("bootScene", "boot"));
    else
        e.loadScene(scene);
}

void MainControl::act(Action a) {
    // May be null; Play and Resume then still start time and clear their flag, just without the
    // car's sound.
    Car* c = carScript.get();
    switch (a) {
    case Action::None:
        return;
    case Action::Play:
        engine().setTimeScale(kRunningScale);
        START = false;
        if (c) {
            c->audioUnPause();
            c->audioUnPause2();
        }
        return;
    case Action::Resume:
        engine().setTimeScale(kRunningScale);
        PAUSE = false;
        if (c) c->audioUnPause();
        return;
    case Action::Close:
        leaveTo("menu");
        return;
    case Action::Replay:
        // On its own the course may be a test course: this scene again.
        leaveTo(debug ? engine().sceneName() : "level" + std::to_string(level));
        return;
    case Action::Next:
        leaveTo("level" + std::to_string(level + 1));
        return;
    case Action::CrashReplay:
        // A free course goes by its scene name even without the record; other courses then reload
        // the current scene.
        leaveTo(debug && levelType != "free" ? engine().sceneName()
                                             : crashReplayScene(levelType, level));
        return;
    }
}
