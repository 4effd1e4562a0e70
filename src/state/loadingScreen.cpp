/*
 * Adds a backdrop quad and then a logo quad to the overlay, both sized from the current screen on
 * every GUI call.
 */
#include "state/loadingScreen.h"

#include <algorithm>

#include "engine/core/Screen.h"
#include "engine/render/DrawList.h"

TR_REGISTER(loadingScreen) {
    t.field("background", &loadingScreen::background)
        .field("image", &loadingScreen::image)
        .field("imageAspect", &loadingScreen::imageAspect)
        .field("imageWidth", &loadingScreen::imageWidth);
}

void loadingScreen::onGui() {
    float w = static_cast<float>(tr::Screen::width());
    float h = static_cast<float>(tr::Screen::height());
    tr::DrawQuad back;
    back.size = {w, h};
    back.color = background;
    tr::overlayDrawList().add(back);
    // Without an image just the backdrop is drawn; the aspect test also keeps the division below
    // from dividing by zero.
    if (image.empty() || imageAspect <= 0) return;
    // Fit the image inside the screen whatever its shape.
    float iw = std::min(w * imageWidth, h * 0.8f * imageAspect);
    // With the default fields a 1920 by 1080 screen gives a width of min(1152, 3456) = 1152 and a
    // height of 288.
    float ih = iw / imageAspect;
    tr::DrawQuad logo;
    logo.texture = image;
    logo.size = {iw, ih};
    logo.pos = {(w - iw) * 0.5f, (h - ih) * 0.5f};
    tr::overlayDrawList().add(logo);
}
