/*
 * Draws a label through Font and offers it to the UI system only while the component is switched
 * on.
 */
#include "engine/ui/UiText.h"

#include "engine/render/DrawList.h"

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

void UiText::drawText(DrawList& out, float scale, const GuiRect& pixels) const {
    if (text_.empty()) return;
    // A fontSize of 24 at scale 2 is drawn at 48.
    Font::get(font).draw(out, text_, fontSize * scale, pixels, alignment, wrap, color);
}

void UiText::onSwitchOn() { uiShowPart<UiTextPart>(*this, this, true); }
void UiText::onSwitchOff() { uiShowPart<UiTextPart>(*this, this, false); }
// Repeats the withdrawal, so the part is dropped even when no switch-off came first.
void UiText::onDestroy() { uiShowPart<UiTextPart>(*this, this, false); }

} // namespace tr
