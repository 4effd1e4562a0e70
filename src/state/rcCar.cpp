#include "state/rcCar.h"

// The display name is private to the record; dumps show the identifier.
TR_RECORD(rcCar) { r.field("id", &rcCar::id); }
