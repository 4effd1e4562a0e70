#pragma once
// The ghost of an obstacle course, on the course rig after "GENERAL" (so it
// draws over the course display): reads the course controller's class-wide
// flags and clock and the car's reset counter (a checkpoint is a reset point
// passed), races the ghost of "timeL" + course number with the course car and
// draws the split under the time board and the finish difference on the
// finish board. A crash keeps nothing; free courses and a course started on
// its own keep no records and have no ghost.
#include "course/MainControl.h"
#include "ghost/GhostRace.h"

class CourseGhost : public GhostRace {
    TR_COMPONENT(CourseGhost)
  public:
    // The car's template under "Prefabs/": the course car every course drives.
    std::string carName = "CourseCar";

    static std::string templateFor(const std::string& carId) { return "Prefabs/" + carId; }

  protected:
    Reading read() override;
    void checkpointsPassed(std::vector<int>& ids) override;
    tr::Object* car() override;
    std::string bestKey() override;
    std::string carId() override { return carName; }
    std::string templateOf(const std::string& id) override { return templateFor(id); }
    GhostRun::Kind kind() const override { return GhostRun::Kind::Course; }
    float clockRate() const override { return MainControl::kClockRate; }
    bool splitPlace(tr::GuiRect& where, float& fontSize) override;
    bool finishPlace(tr::GuiRect& where, float& fontSize) override;

  private:
    int lastReset_ = 0;
};
