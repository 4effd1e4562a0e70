/*
 * Makes num settable from the scene; the component has no behaviour of its own.
 */
#include "stage/resetPoint.h"

TR_REGISTER(resetPoint) { t.field("num", &resetPoint::num); }
