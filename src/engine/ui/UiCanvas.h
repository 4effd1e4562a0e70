#pragma once
// Root of a tree of retained UI controls. Its object's descendants are laid out
// in canvas units: the reference size (1280 x 720 unless set) is scaled to the
// screen as `scaleMode` says, so the canvas covers the whole screen and its size
// in units follows the screen's shape; anchors keep controls at their edges.
//
// Units: x grows to the right and y grows UPWARD, from the bottom-left corner
// of the parent's rectangle (see UiRect). Canvases draw in rising `order`, then
// in the order they were created; a later one lies on top.
//
//   {"type": "UiCanvas", "referenceSize": [1280, 720], "scaleMode": "fit", "order": 0}
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "engine/ui/UiSystem.h"

namespace tr {

// "fit": the whole reference size stays visible (scale = the smaller ratio);
// "fill": the reference size covers the screen (the larger ratio); "width",
// "height": follow that side only; "pixels": one unit is one pixel.
enum class UiScaleMode { Fit, Fill, Width, Height, Pixels };

template <> struct Codec<UiScaleMode> {
    static void read(const json& j, UiScaleMode& v, LoadContext& ctx);
    static json write(const UiScaleMode& v);
};

class UiCanvas : public Component, public UiCanvasPart {
    TR_COMPONENT(UiCanvas)
  public:
    Vec2 referenceSize{1280, 720};
    UiScaleMode scaleMode = UiScaleMode::Fit;
    int order = 0;

    // Pixels per canvas unit on a screen of that size.
    float scaleFor(int screenWidth, int screenHeight) const override;
    // Creation sequence, for a stable draw order among equal `order`s.
    uint64_t sequence() const override { return sequence_; }
    int drawOrder() const override { return order; }
    Component& component() override { return *this; }

    void onCreate() override;
    void onSwitchOn() override;
    void onSwitchOff() override;
    void onDestroy() override;

  private:
    uint64_t sequence_ = 0;
};

} // namespace tr
