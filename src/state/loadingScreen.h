#pragma once
// What the loading scene shows during its one frame: a full-screen colour with
// an image (the game's logo) centred on it, drawn into the frame's overlay.
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

class loadingScreen : public tr::Component {
    TR_COMPONENT(loadingScreen)
  public:
    tr::Vec4 background{0.05f, 0.06f, 0.08f, 1.0f};
    std::string image = "ui/logo.png";
    float imageAspect = 4.0f; // width / height of the image
    float imageWidth = 0.6f;  // as a fraction of the screen width

    void onGui() override;
};
