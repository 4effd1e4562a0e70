#pragma once
// Racing the best run of a level: what the stage and course adapters
// (StageGhost, CourseGhost) share. The adapters read their controller's flags,
// clock and checkpoint counter and never change the controller; this does the
// rest.
//
// When the scene starts it reads the level's best time and its ghost file.
// Each frame, after everything has moved (onAfterFrame), it records the
// player's run, notes the checkpoints passed and places the ghost at the
// clock: still while the clock stands (waiting, paused), on at the clock's
// rate after the player's finish until its own, then gone. At each checkpoint
// the ghost passed too it shows the difference for two seconds ("−1.3" in
// green when ahead, "+0.8" in red when behind); at the finish, the difference
// to the best time before this run. A finish that sets a new best time (the
// controller's own rule: none stored, or lower) keeps this run as the ghost.
//
// Off in the options ("ghostOff"), the level is as it is without ghosts: no
// ghost, no splits, no difference; runs are still recorded and best runs
// kept, so turning it on again races the best run. Levels that keep no
// records (free driving, a scene started on its own) have no ghost.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/ui/GuiRect.h"
#include "ghost/GhostCar.h"
#include "ghost/GhostRecorder.h"
#include "ghost/GhostRun.h"

namespace tr {
struct GuiStyle;
}

class GhostRace : public tr::Component {
    TR_COMPONENT(GhostRace)
  public:
    static constexpr float kSplitSeconds = 2.0f;

    void onSceneStart() override;
    void onAfterFrame() override;
    void onGui() override;

    // "−1.3", "+0.8", "0.0": a difference in seconds, to tenths.
    static std::string differenceText(float seconds);
    // -1 ahead (green), 1 behind (red), 0 level (white), by the shown tenths.
    static int differenceSign(float seconds);

    bool racing() const { return racing_; }
    const GhostRun& ghost() const { return ghost_; }
    const GhostRecorder& recorder() const { return recorder_; }
    const GhostCar& ghostCar() const { return car_; }
    // The split on show ("" when none) and the finish difference ("" when none).
    const std::string& splitText() const { return splitText_; }
    const std::string& finishText() const { return finishText_; }
    bool keptThisRun() const { return kept_; }
    const std::string& ghostPath() const { return path_; }

  protected:
    // What the adapter reads of its level once a frame.
    struct Reading {
        bool valid = false; // the controller and the car are there
        bool waiting = false, paused = false, finished = false, failed = false;
        float clock = 0;
    };
    virtual Reading read() = 0;
    // Checkpoints passed since the last call (ids in the order passed); the
    // start and the finish are not among them.
    virtual void checkpointsPassed(std::vector<int>& ids) = 0;
    virtual tr::Object* car() = 0;
    // The preference key of the level's best time; "" when it keeps none.
    virtual std::string bestKey() = 0;
    virtual std::string carId() = 0;
    virtual std::string templateOf(const std::string& carId) = 0;
    virtual GhostRun::Kind kind() const = 0;
    // Clock seconds per second of game time.
    virtual float clockRate() const = 0;
    // Where the split and the finish difference are drawn (pixels) and how big.
    virtual bool splitPlace(tr::GuiRect& where, float& fontSize) = 0;
    virtual bool finishPlace(tr::GuiRect& where, float& fontSize) = 0;

  private:
    void finished(float time);
    void drawDifference(const std::string& text, float seconds, const tr::GuiRect& where,
                        float fontSize);

    std::string key_, path_;
    bool active_ = false; // the level keeps records
    bool on_ = false;     // the option
    bool racing_ = false; // the option is on and there is a ghost to race
    bool mayKeep_ = true; // a ghost file in the way must not be written over
    bool done_ = false;   // finished or crashed
    bool kept_ = false;
    float previousBest_ = 0;
    float finishClock_ = 0;
    float sinceFinish_ = 0;
    GhostRun ghost_;
    GhostRecorder recorder_;
    GhostCar car_;
    GhostPose pose_;
    std::vector<int> passed_;
    std::string splitText_, finishText_;
    float split_ = 0, finishDiff_ = 0;
    float splitLeft_ = 0;
};
