#include "engine/ui/UiText.h"

namespace tr {

TR_REGISTER(UiText) {
    t.field("text", &UiText::text_)
        .field("font", &UiText::font)
        .field("fontSize", &UiText::fontSize)
        .field("color", &UiText::color)
        .field("alignment", &UiText::alignment)
        .field("wrap", &UiText::wrap)
        .op("setText", &UiText::setText);
}

} // namespace tr
