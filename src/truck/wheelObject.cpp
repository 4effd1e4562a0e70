/*
 * Registers a wheel entry's reference and two flags by name.
 */
#include "truck/wheelObject.h"

TR_RECORD(wheelObject) {
    r.field("wc", &wheelObject::wc);
    r.field("steer", &wheelObject::steer);
    r.field("power", &wheelObject::power);
}
