/*
 * Registers the component with an empty field list.
 */
#include "course/GUIright.h"

TR_REGISTER(GUIright) {}
