/*
 * Polls named inputs and sends the object a pointer down or up when their combined state changes.
 * held_ holds the last state sent, so with two inputs down, releasing one sends nothing.
 */
#include "engine/ui/UiHotkey.h"

#include "engine/core/Engine.h"
#include "engine/ui/UiSystem.h"

namespace tr {

TR_REGISTER(UiHotkey) { t.field("inputs", &UiHotkey::inputs).state("held", &UiHotkey::held_); }

void UiHotkey::onCreate() {
    if (UiSystem* ui = UiSystem::current()) ui->addHotkey(this);
}

void UiHotkey::onDestroy() {
    if (UiSystem* ui = UiSystem::current()) ui->removeHotkey(this);
}

// A hidden control gets no up; it starts afresh when shown again.
void UiHotkey::onSwitchOff() { held_ = false; }

bool UiHotkey::anyHeld(const Input& in) const {
    // The colon keeps the prefixes apart: "padaxis:leftx-" fails "pad:" at its fourth character.
    auto starts = [](const std::string& s, const char* p, std::string& rest) {
        size_t n = std::char_traits<char>::length(p);
        if (s.compare(0, n, p) != 0) return false;
        rest = s.substr(n);
        return true;
    };
    for (const std::string& name : inputs) {
        std::string rest;
        if (starts(name, "pad:", rest)) {
            if (in.gamepadButton(rest)) return true;
        } else if (starts(name, "padaxis:", rest)) {
            // Needs at least an axis name character and a sign. "leftx-" reads axis "leftx" and
            // counts as held at -0.6 but not at exactly -0.5.
            if (rest.size() < 2) continue;
            char sign = rest.back();
            float v = in.gamepadAxis(rest.substr(0, rest.size() - 1));
            if ((sign == '+' && v > 0.5f) || (sign == '-' && v < -0.5f)) return true;
        } else if (starts(name, "button:", rest)) {
            if (in.button(rest)) return true;
        } else if (in.key(name)) {
            return true;
        }
    }
    return false;
}

void UiHotkey::poll(const Input& in) {
    if (!isLive()) return;
    bool now = anyHeld(in);
    if (now == held_) return;
    // Stored before the event goes out: if a handler hides this object, onSwitchOff resets held_
    // and nothing here overwrites that.
    held_ = now;
    PointerEvent e;
    e.pointerId = kPointerId;
    if (now)
        engine().pointerDown(object(), e);
    else
        engine().pointerUp(object(), e);
}

} // namespace tr
