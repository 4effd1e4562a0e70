#pragma once
// The stage controller of a location scene, for timed stages (level type 1,
// or any non-zero type) and free driving (0). On creation it creates the
// player's truck from the car template the menu chose; when the scene starts
// it lays out the start panel and the controls; each frame it pauses on the
// back key and counts the stage time. It advances the course checkpoint by
// checkpoint and, after the last one, stores the best time, opens the next
// stage and may show an advert. It holds the drive inputs that the on-screen
// buttons (and the autopilot) write and the truck reads, and the flags START,
// PAUSE and FINISH that stop the truck.
//
// Without a game-state record (a scene started on its own) `debug` is set:
// the default truck is used, the scene's `level` and `lvlType` stay, and they
// also pick the scene's object group (stage group `level`, or the free group),
// as the record would through the group switch. finish() then writes no best
// time and opens nothing; leave starts the game from the boot scene; replay
// and next load this scene again.
//
// A best time is stored only when none is stored or the new time is lower,
// also on a stage's first finish.
#include <string>
#include <vector>

#include "engine/audio/AudioSource.h"
#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/ui/UiSlider.h"
#include "engine/ui/UiText.h"

class camFollow;
class carDriver;
class wayPoint;

class GameControl : public tr::Component {
    TR_COMPONENT(GameControl)
  public:
    static tr::Ref<GameControl> gc;

    int level = 0;
    tr::Ref<camFollow> camScript;
    tr::Ref<camFollow> senScript;
    int lvlType = 0;
    bool FINISH = false;
    bool PAUSE = false;
    bool START = true;
    float IFW = 0;
    float IBW = 0;
    float IL = 0;
    float IR = 0;
    float IPW = 0;
    tr::Ref<tr::UiSlider> sldIPW;
    tr::ObjectRef pnlC1;
    tr::ObjectRef pnlC2;
    std::vector<tr::ObjectRef> btnUD;
    tr::ObjectRef pnlStart;
    tr::ObjectRef pnlPause;
    tr::ObjectRef pnlFinish;
    tr::ObjectRef objTimer;
    tr::ObjectRef btnNextLvl;
    tr::Ref<tr::UiText> txtTime;
    tr::Ref<tr::UiText> txtStart;
    tr::Ref<tr::UiText> txtFinish;
    tr::Ref<tr::AudioSource> sndWP;
    tr::Ref<carDriver> plrCar;
    std::vector<tr::Ref<wayPoint>> waypoints;
    int activeWP = 0;
    bool debug = false;

    void onCreate() override;
    void onSceneStart() override;
    void onFrame() override;

    void setPower();
    void startLevel();
    void quitLevel();
    void replayLevel();
    void nextLevel();
    void pause();
    void finish();
    void wpNext();
    void flipCar();
    void resetCar();
    void setCar();

    // The timer text for a stage time: minutes, ":", seconds to tenths.
    struct TimeText {
        int minutes;
        float seconds;
        std::string secondsDisp;
        std::string text;
    };
    static TimeText formatTime(float gameTime);
    // The preference key of a stage's best time ("lvlTimeN" + location + stage).
    static std::string timeKey(int location, int stage);

    float stageTime() const { return gameTime; }

  private:
    void countTime();
    void pickDebugGroup();

    float gameTime = 0;
    int minutes = 0;
    float seconds = 0;
    std::string secondsDisp;
};
