#pragma once
// Route markers of a course for the autopilot, where the reset points alone
// do not show the way: `points`, in driving order, lead the car to its
// finish; `ballPoints`, in order, lead the ball to the ball finish in a ball
// course. World positions; the course generator writes them. Nothing else
// reads them.
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

class CourseRoute : public tr::Component {
    TR_COMPONENT(CourseRoute)
  public:
    std::vector<tr::Vec3> points;
    std::vector<tr::Vec3> ballPoints;
};
