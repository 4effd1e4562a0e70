/*
 * Registers the component with an empty field list.
 */
#include "course/GUIup.h"

TR_REGISTER(GUIup) {}
