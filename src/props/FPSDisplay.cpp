#include "props/FPSDisplay.h"

#include <cmath>
#include <cstdio>

#include "engine/core/Engine.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Gui.h"

TR_REGISTER(FPSDisplay) {
    t.state("deltaTime", &FPSDisplay::deltaTime);
    t.state("msec", &FPSDisplay::msec);
    t.state("fps", &FPSDisplay::fps);
    t.state("text", &FPSDisplay::text);
}

std::string FPSDisplay::format(float msec, float fps) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f ms (%.0f fps)", std::round(msec * 10.0) / 10.0,
                  std::round(static_cast<double>(fps)));
    return buf;
}

void FPSDisplay::onFrame() {
    // Real frame time, not game time: a paused stage (time scale 0) or a
    // slowed course still draws frames, and those are what this measures.
    float t = engine().unscaledDeltaTime();
    deltaTime += (t - deltaTime) * 0.1f;
    msec = deltaTime * 1000.0f;
    fps = deltaTime > 0 ? 1.0f / deltaTime : 0.0f;
    text = format(msec, fps);
}

bool FPSDisplay::labelShown() const {
    if (engine().isEditor()) return true;
    auto* r = engine().module<tr::Renderer>();
    return r && r->developerOverlay();
}

void FPSDisplay::onGui() {
    // The label shows the frame-time text rather than the raw tilt reading:
    // a frame-rate label that shows the accelerometer misleads whoever reads
    // it, and the tilt is already visible in how the truck steers.
    if (!labelShown()) return;
    tr::Gui* g = tr::Gui::current();
    if (g) g->label({10, 10, 100, 20}, text);
}
