/*
 * Registers the marker with an empty field list.
 */
#include "course/GUIdown.h"

TR_REGISTER(GUIdown) {}
