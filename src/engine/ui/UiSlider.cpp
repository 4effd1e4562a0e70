/*
 * Keeps a number within a range, moves the handle and fill to match, and reports changes through a
 * binding. Pointer events and the per-frame drag go through dragTo(), which turns a pixel into a
 * value and hands it to setValue(), the one place that reports a change. The binding passes on
 * either its own fixed argument or the slider's value, converted to what the operation takes.
 */
#include "engine/ui/UiSlider.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Binding.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiSystem.h"

namespace tr {

// ---- value binding --------------------------------------------------------------------
bool UiValueBinding::invoke(float value) const {
    if (op.empty()) return false;
    Component* c = target.get();
    OpArg a = arg;
    // An empty argument stands for the slider's value; a fixed one goes out unchanged. For an Int
    // operation the value is rounded, so 2.6 arrives as 3.
    if (c && std::holds_alternative<std::monostate>(arg)) {
        if (const OpInfo* info = c->type().findOp(op)) {
            if (info->arg == ArgKind::Float)
                a = value;
            else if (info->arg == ArgKind::Int)
                a = static_cast<int>(std::lround(value));
        }
    }
    std::string err = invokeOperation(c, op, a);
    if (!err.empty()) {
        log("binding " + op + ": " + err);
        return false;
    }
    return true;
}

void Codec<UiValueBinding>::read(const json& j, UiValueBinding& v, LoadContext& ctx) {
    v = UiValueBinding{};
    if (!readBindingFields(j, v.target, v.op, v.arg, ctx)) return;
    UiValueBinding* b = &v;
    // The check waits in a deferred callback that keeps a pointer to v, so v must stay at the same
    // address until it runs. With no fixed argument, any operation but a String one passes.
    ctx.later([b](LoadContext& c) {
        const OpInfo* info = boundOperation(b->target, b->op, c);
        if (!info) return;
        bool fixed = !std::holds_alternative<std::monostate>(b->arg);
        bool ok = fixed ? (info->arg == ArgKind::Int && std::holds_alternative<int>(b->arg)) ||
                              (info->arg == ArgKind::Float &&
                               !std::holds_alternative<std::string>(b->arg)) ||
                              (info->arg == ArgKind::String &&
                               std::holds_alternative<std::string>(b->arg))
                        : info->arg != ArgKind::String;
        if (!ok)
            c.error("operation '" + b->op + "' cannot take " +
                    (fixed ? std::string("that argument") : std::string("the slider's value")));
    });
}

json Codec<UiValueBinding>::write(const UiValueBinding& v) {
    return writeBindingFields(v.target, v.op, v.arg);
}

// ---- slider ------------------------------------------------------------------------------
TR_REGISTER(UiSlider) {
    t.field("min", &UiSlider::min)
        .field("max", &UiSlider::max)
        .field("value", &UiSlider::value_)
        .field("wholeNumbers", &UiSlider::wholeNumbers)
        .field("interactable", &UiSlider::interactable)
        .field("onChange", &UiSlider::onChange)
        .field("handle", &UiSlider::handle)
        .field("fill", &UiSlider::fill)
        .state("dragging", &UiSlider::dragging_)
        .op("setValue", &UiSlider::setValue);
}

float UiSlider::clampValue(float v) const {
    // Ordered first because min may be greater than max, and std::clamp needs its lower bound
    // first.
    float lo = std::min(min, max), hi = std::max(min, max);
    // NaN would pass through std::clamp and never equal the stored value, so setValue() would
    // report a change on every call.
    if (std::isnan(v)) v = lo;
    v = std::clamp(v, lo, hi);
    if (wholeNumbers) v = std::round(v);
    return v;
}

float UiSlider::fraction() const {
    // Also works for a reversed range: min 10, max 0 and value 4 give -6 / -10 = 0.6. Equal ends
    // give 0 instead of dividing by zero.
    return max == min ? 0.0f : std::clamp((value_ - min) / (max - min), 0.0f, 1.0f);
}

void UiSlider::setValue(float v) {
    v = clampValue(v);
    // A drag calls this every frame, so a pointer held still must not report again.
    if (v == value_) return;
    value_ = v;
    // The parts move before the binding runs, so the bound operation finds them in step with the
    // value.
    placeParts();
    onChange.invoke(value_);
}

void UiSlider::placeParts() {
    float t = fraction();
    if (Object* h = handle.get())
        if (UiRect* r = h->get<UiRect>()) r->anchorMin.x = r->anchorMax.x = t;
    // Only the right anchor moves, so the fill stretches from its own left anchor, while the
    // handle's two anchors move together.
    if (Object* f = fill.get())
        if (UiRect* r = f->get<UiRect>()) r->anchorMax.x = t;
}

void UiSlider::onSceneStart() {
    // The scene's value is taken as it stands: no change is reported for it.
    value_ = clampValue(value_);
    placeParts();
}

void UiSlider::dragTo(Vec2 pixel) {
    UiSystem* ui = UiSystem::current();
    const GuiRect* r = ui ? ui->screenRectOf(object()) : nullptr;
    if (!r || r->w <= 0) return;
    // With x 100 and width 200, pixel 150 gives 0.25, which is 2.5 on a range of 0 to 10. Pixels
    // past either edge stop at that end.
    float t = std::clamp((pixel.x - r->x) / r->w, 0.0f, 1.0f);
    setValue(min + (max - min) * t);
}

void UiSlider::onPointerDown(const PointerEvent& e) {
    if (!interactable) return;
    UiSystem* ui = UiSystem::current();
    const GuiRect* r = ui ? ui->screenRectOf(object()) : nullptr;
    // A press with no place on the slider (a script's, a hotkey's) moves nothing.
    if (!r || !r->contains(e.position)) return;
    dragging_ = true;
    pointer_ = e.pointerId;
    dragTo(e.position);
}

void UiSlider::onFrame() {
    if (!dragging_) return;
    // interactable is a plain field with no setter to end the drag, so it is checked here each
    // frame.
    if (!interactable) {
        dragging_ = false;
        return;
    }
    if (UiSystem* ui = UiSystem::current()) dragTo(ui->pointerPosition(pointer_));
}

void UiSlider::onPointerUp(const PointerEvent& e) {
    if (!dragging_) return;
    // Takes the release position too, since the pointer may have moved since the last frame.
    dragTo(e.position);
    dragging_ = false;
}

void UiSlider::onSwitchOn() { uiShowPart<UiPressPart>(*this, this, true); }
void UiSlider::onSwitchOff() {
    dragging_ = false;
    uiShowPart<UiPressPart>(*this, this, false);
}
void UiSlider::onDestroy() { uiShowPart<UiPressPart>(*this, this, false); }

} // namespace tr
