/*
 * Registers the two marker lists as fields; no logic runs here.
 */
#include "course/CourseRoute.h"

TR_REGISTER(CourseRoute) {
    t.field("points", &CourseRoute::points);
    t.field("ballPoints", &CourseRoute::ballPoints);
}
