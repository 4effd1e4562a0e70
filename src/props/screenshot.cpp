/*
 * Polls the key every frame and names each capture from a counter that goes up after it.
 */
#include "props/screenshot.h"

#include <string>

#include "engine/core/Engine.h"

TR_REGISTER(screenshot) { t.state("x", &screenshot::x); }

void screenshot::onFrame() {
    if (!engine().input().keyDown("n")) return;
    engine().captureScreen("ss/Screenshot" + std::to_string(x) + ".png", 2);
    x += 1;
}
