#pragma once
// The ghost of a timed stage, on the stage rig: reads the stage controller
// (GameControl::gc) for its flags, stage time and the checkpoint to reach
// next, races the ghost of "lvlTimeN" + location + stage and draws the split
// under the timer and the finish difference on the finish panel's message
// line. Stages only: free driving and mission levels count no time, and a
// scene started on its own keeps no records.
#include "ghost/GhostRace.h"

class StageGhost : public GhostRace {
    TR_COMPONENT(StageGhost)
  public:
    static std::string templateFor(const std::string& carId) { return "Cars/" + carId; }

  protected:
    Reading read() override;
    void checkpointsPassed(std::vector<int>& ids) override;
    tr::Object* car() override;
    std::string bestKey() override;
    std::string carId() override;
    std::string templateOf(const std::string& id) override { return templateFor(id); }
    GhostRun::Kind kind() const override { return GhostRun::Kind::Stage; }
    float clockRate() const override { return 1.0f; }
    bool splitPlace(tr::GuiRect& where, float& fontSize) override;
    bool finishPlace(tr::GuiRect& where, float& fontSize) override;

  private:
    int lastActive_ = 0;
};
