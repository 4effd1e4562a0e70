/*
 * Binds the four route lists to the field names they go by.
 */
#include "course/CourseRoute.h"

TR_REGISTER(CourseRoute) {
    t.field("points", &CourseRoute::points);
    t.field("speeds", &CourseRoute::speeds);
    t.field("ballPoints", &CourseRoute::ballPoints);
    t.field("arms", &CourseRoute::arms);
}
