/*
 * Registers one text reference by name and does nothing more.
 */
#include "props/debug1.h"

TR_REGISTER(debug1) { t.field("txt_debug", &debug1::txt_debug); }
