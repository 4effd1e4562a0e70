#pragma once
// How the immediate-mode GUI draws a box, label or button. A plain record, so
// scene data fills it by field name:
//   {"font": "bold", "fontSize": 24, "textColor": [1, 1, 1], "alignment": "center",
//    "background": "ui/board.png", "backgroundColor": [1, 1, 1, 1],
//    "padding": [8, 4, 8, 4], "wordWrap": true, "fixedWidth": 0, "fixedHeight": 0}
// Every field may be left out; the defaults are those below.
#include <string>

#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "engine/ui/Font.h"

namespace tr {

struct GuiStyle {
    std::string font; // "" regular DejaVu Sans, "bold", or a .ttf path
    int fontSize = 0; // pixels (em size); 0 = kDefaultFontSize
    Vec4 textColor{1, 1, 1, 1};
    TextAlign alignment = TextAlign::TopLeft;
    std::string background;           // texture drawn over the whole rectangle; "" = none
    Vec4 backgroundColor{1, 1, 1, 1}; // tints the background
    Vec4 padding{0, 0, 0, 0};         // inner margins: left, top, right, bottom (pixels)
    bool wordWrap = true;             // text breaks between words to fit the width
    float fixedWidth = 0;             // > 0: the element's width when the call gives none
    float fixedHeight = 0;            // > 0: the element's height when the call gives none

    static constexpr int kDefaultFontSize = 14;
    float pixelSize() const {
        return static_cast<float>(fontSize > 0 ? fontSize : kDefaultFontSize);
    }
};

template <> struct RecordTraits<GuiStyle> {
    static constexpr bool value = true;
    static const char* name() { return "GuiStyle"; }
};

} // namespace tr
