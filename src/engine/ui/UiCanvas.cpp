/*
 * Gives a canvas its scale and its place among the others. On creation it takes a number from a
 * counter shared by all canvases and joins the UI system, if one runs; switching shows or hides
 * its canvas part, and destruction withdraws it from both.
 */
#include "engine/ui/UiCanvas.h"

#include <algorithm>

#include "engine/ui/UiSystem.h"

namespace tr {

namespace {
struct ModeName {
    UiScaleMode m;
    const char* name;
};
constexpr ModeName kModes[] = {{UiScaleMode::Fit, "fit"},
                               {UiScaleMode::Fill, "fill"},
                               {UiScaleMode::Width, "width"},
                               {UiScaleMode::Height, "height"},
                               {UiScaleMode::Pixels, "pixels"}};
uint64_t gSequence = 0;
} // namespace

void Codec<UiScaleMode>::read(const json& j, UiScaleMode& v, LoadContext& ctx) {
    if (j.is_string())
        for (auto& m : kModes)
            if (j.get<std::string>() == m.name) {
                v = m.m;
                return;
            }
    // Reached for a non-string or an unknown name; v keeps the value it had.
    ctx.error("expected a scale mode: fit, fill, width, height or pixels");
}

json Codec<UiScaleMode>::write(const UiScaleMode& v) {
    for (auto& m : kModes)
        if (m.m == v) return m.name;
    return "fit";
}

TR_REGISTER(UiCanvas) {
    t.field("referenceSize", &UiCanvas::referenceSize)
        .field("scaleMode", &UiCanvas::scaleMode)
        .field("order", &UiCanvas::order);
}

// On a 1600 x 720 screen with the default reference, rx is 1.25 and ry is 1, so Fit gives 1 and
// Fill 1.25. A reference side of zero or less counts as ratio 1, which avoids dividing by zero.
float UiCanvas::scaleFor(int w, int h) const {
    float rx = referenceSize.x > 0 ? static_cast<float>(w) / referenceSize.x : 1;
    float ry = referenceSize.y > 0 ? static_cast<float>(h) / referenceSize.y : 1;
    switch (scaleMode) {
    case UiScaleMode::Fit:
        return std::min(rx, ry);
    case UiScaleMode::Fill:
        return std::max(rx, ry);
    case UiScaleMode::Width:
        return rx;
    case UiScaleMode::Height:
        return ry;
    case UiScaleMode::Pixels:
        return 1;
    }
    return 1;
}

void UiCanvas::onCreate() {
    // Numbered before joining, so the system can already order by it; the first canvas gets 1.
    sequence_ = ++gSequence;
    if (UiSystem* ui = UiSystem::current()) ui->addCanvas(this);
}

void UiCanvas::onSwitchOn() { uiShowPart<UiCanvasPart>(*this, this, true); }
void UiCanvas::onSwitchOff() { uiShowPart<UiCanvasPart>(*this, this, false); }
void UiCanvas::onDestroy() {
    uiShowPart<UiCanvasPart>(*this, this, false);
    if (UiSystem* ui = UiSystem::current()) ui->removeCanvas(this);
}

} // namespace tr
