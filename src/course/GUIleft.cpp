/*
 * Registers the marker with an empty field list.
 */
#include "course/GUIleft.h"

TR_REGISTER(GUIleft) {}
