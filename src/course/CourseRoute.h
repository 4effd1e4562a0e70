#pragma once
// Route markers of a course for the autopilot, where the reset points alone
// do not show the way: `points`, in driving order, lead the car to its
// finish, and `speeds[i]` (km/h, 0 for none) caps the leg that ends at point
// i; `ballPoints`, in order, lead the ball to the ball finish in a ball
// course; `arms` are the turning arms on the way, which the autopilot times.
// World positions; the course generator writes them. Nothing else reads them.
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

class CourseRoute : public tr::Component {
    TR_COMPONENT(CourseRoute)
  public:
    std::vector<tr::Vec3> points;
    std::vector<float> speeds;
    std::vector<tr::Vec3> ballPoints;
    std::vector<tr::ObjectRef> arms;
};
