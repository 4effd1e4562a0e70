/*
 * Keeps one shared screen size, raising a width or height below 1 to 1.
 */
#include "engine/core/Screen.h"

namespace tr {

namespace {
int gWidth = 1280, gHeight = 720;
}

int Screen::width() { return gWidth; }
int Screen::height() { return gHeight; }
void Screen::setSize(int w, int h) {
    gWidth = w > 0 ? w : 1;
    gHeight = h > 0 ? h : 1;
}

} // namespace tr
