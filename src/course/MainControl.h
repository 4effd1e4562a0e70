#pragma once
// The controller of an obstacle course ("level" + number). It keeps the course
// state in four class-wide flags that the car, its touch controls and camera
// read (START: waiting for play, PAUSE, END: finished, FAIL: crashed), holds
// the course at time scale 0 until play and runs it at 0.8, counts the course
// clock (the stage timer's format, GameControl::formatTime), draws the whole
// display in the immediate-mode GUI pass (reset button, time board, message
// boards with their buttons) and stores the course records when a finish
// trigger calls Finished().
//
// Board keys, for keyboards and gamepads (the design's buttons are for
// pointers): on the topmost board, Return, pad A or pad start press its main
// button (play, resume, next, or replay when there is no next); "r" or pad Y
// press replay; "l" presses close. The back key (Escape, the phone's back,
// pad B or pad back) pauses.
//
// Without a game-state record (a course started on its own with --scene)
// `debug` is set: the music plays, Finished() shows the message the records
// would give but stores nothing in the player's records, close starts the
// game from its boot scene, and replay, next and the crash replay load their
// scene directly.
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/ui/GuiRect.h"
#include "engine/ui/GuiStyle.h"

class Car;

class MainControl : public tr::Component {
    TR_COMPONENT(MainControl)
  public:
    static tr::Ref<MainControl> mc;

    int level = 0;
    std::string levelType;
    tr::Ref<Car> carScript;
    std::string messageBoard; // textures: image paths under the assets folder
    std::string timeBoard;
    std::string boostBtn;
    std::string playBtn;
    std::string closeBtn;
    std::string replayBtn;
    std::string nextBtn;
    std::string resetBtn;
    float gameTime = 0;
    static bool START;
    static bool PAUSE;
    static bool END;
    static bool FAIL;
    tr::GuiStyle msgBgStyle;
    tr::GuiStyle msgBtnStyle;
    tr::GuiStyle hudTime;
    tr::GuiStyle timeBoardSt;
    tr::GuiStyle textStyle;
    std::string endMsg = "Stage complete, good job";
    int rpCount = 0;
    bool debug = false;

    static constexpr float kRunningScale = 0.8f;
    static constexpr float kClockRate = 1.2f; // course seconds per game second
    // Where the message boards stand on a W x H screen.
    static tr::GuiRect boardRect(int W, int H);
    static constexpr int kLastWithNext = 14; // the menu offers 15 courses

    void onCreate() override;
    void onSceneStart() override;
    void onFrame() override;
    void onGui() override;

    void Finished();

    // The start board's message for a course type.
    static std::string startMessage(const std::string& levelType);
    // The scene the crash board's replay loads.
    static std::string crashReplayScene(const std::string& levelType, int level);
    // Preference keys of a course's records.
    static std::string lvlTimeKey(int level) { return "lvlTime" + std::to_string(level); }
    static std::string timeLKey(int level) { return "timeL" + std::to_string(level); }

    const std::string& timeText() const { return timeText_; }

  private:
    enum class Action { None, Play, Resume, Close, Replay, Next, CrashReplay };
    enum class Board { None, Start, Pause, Finish, Crash };
    void countTime();
    bool pauseKeyDown() const;
    Board topBoard() const;
    // Draws one message board; the buttons in a row (None: a flexible space
    // instead of a button). Returns the action pressed, if any.
    Action board(const std::string& message, std::initializer_list<Action> buttons, bool top);
    bool keyFor(Action a, bool primary) const;
    const std::string& imageOf(Action a) const;
    void act(Action a);
    void leaveTo(const std::string& scene);

    int minutes = 0;
    float seconds = 0;
    std::string secondsDisp;
    std::string timeText_ = "0:00.0";
};
