/*
 * Registers the component type with an empty body, exposing no fields.
 */
#include "truck/setFriction.h"

TR_REGISTER(setFriction) {}
