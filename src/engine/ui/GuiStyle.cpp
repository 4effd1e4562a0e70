/*
 * Binds the ten style fields to the keys that scene data uses; a field added to the struct has no
 * key in the data until it is listed here too.
 */
#include "engine/ui/GuiStyle.h"

namespace tr {

TR_RECORD(GuiStyle) {
    r.field("font", &GuiStyle::font)
        .field("fontSize", &GuiStyle::fontSize)
        .field("textColor", &GuiStyle::textColor)
        .field("alignment", &GuiStyle::alignment)
        .field("background", &GuiStyle::background)
        .field("backgroundColor", &GuiStyle::backgroundColor)
        .field("padding", &GuiStyle::padding)
        .field("wordWrap", &GuiStyle::wordWrap)
        .field("fixedWidth", &GuiStyle::fixedWidth)
        .field("fixedHeight", &GuiStyle::fixedHeight);
}

} // namespace tr
