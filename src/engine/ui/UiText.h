#pragma once
// A text label: `text` in DejaVu Sans (`font`: "" regular, "bold", or a .ttf
// path under the assets folder), `fontSize` in canvas units, placed inside the
// control's rectangle by `alignment`; with `wrap` it breaks between words to
// fit the width. Text never catches the pointer.
//
//   {"type": "UiText", "text": "Start", "fontSize": 32, "color": [1, 1, 1],
//    "alignment": "center", "font": "bold", "wrap": true}
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "engine/ui/Font.h"
#include "engine/ui/UiSystem.h"

namespace tr {

class UiText : public Component, public UiTextPart {
    TR_COMPONENT(UiText)
  public:
    std::string font;
    float fontSize = 24;
    Vec4 color{1, 1, 1, 1};
    TextAlign alignment = TextAlign::Center;
    bool wrap = true;

    const std::string& text() const { return text_; }
    void setText(std::string s) { text_ = std::move(s); }

    void drawText(DrawList& out, float scale, const GuiRect& pixels) const override;
    void onSwitchOn() override;
    void onSwitchOff() override;
    void onDestroy() override;

  private:
    std::string text_;
};

} // namespace tr
