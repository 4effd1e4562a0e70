/*
 * Keeps a table of the live controls' parts per object, turns the canvas trees into a flat list of
 * placed rectangles, and uses that list for hit tests and pointer routing. Controls register
 * through uiShowPart, addCanvas and addHotkey, and endGui rebuilds placed_ in each GUI pass, so a
 * hit test between passes answers for the last layout. A press stores its target per pointer id in
 * captured_, where the release finds it. The module holds plain pointers to parts and does not own
 * them, so a control must withdraw its parts before it dies.
 */
#include "engine/ui/UiSystem.h"

#include <algorithm>

#include "engine/core/Engine.h"
#include "engine/core/JsonText.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/core/Screen.h"
#include "engine/core/Script.h"
#include "engine/render/DrawList.h"

// Sections: module, layout and drawing, pointer routing, hooks, script commands.
namespace tr {

namespace {
UiSystem* gCurrent = nullptr;
// Set by pointerEvent just around the call to Engine::pointerUp and cleared right after, so it has
// a meaning only inside a release handler.
bool gReleasedOutside = false;

// Fields that do not apply are left out: a plain label with no font size gives just kind, rect and
// text. A button index of 0 is valid, hence the test for >= 0.
nlohmann::json recordJson(const GuiRecord& r) {
    nlohmann::json j = {{"kind", r.kind}, {"rect", {r.rect.x, r.rect.y, r.rect.w, r.rect.h}}};
    if (!r.text.empty()) j["text"] = r.text;
    if (!r.image.empty()) j["image"] = r.image;
    if (r.fontSize > 0) j["fontSize"] = r.fontSize;
    if (r.button >= 0) {
        j["button"] = r.button;
        j["id"] = r.id;
    }
    return j;
}
} // namespace

TR_REGISTER_MODULE(UiSystem, 40);

// ---- module ------------------------------------------------------------------------------
UiSystem::UiSystem(Engine& e) : Module(e) { gCurrent = this; }
UiSystem::~UiSystem() {
    // Clears the pointer only if it is still this module's, so destroying an old module after a
    // new one was built leaves the new one current.
    if (gCurrent == this) gCurrent = nullptr;
}
UiSystem* UiSystem::current() { return gCurrent; }
bool UiSystem::releasedOutside() { return gReleasedOutside; }

void UiSystem::addCanvas(UiCanvasPart* c) { canvases_.push_back(c); }
void UiSystem::removeCanvas(UiCanvasPart* c) {
    // Removing a canvas that is not in the list does nothing, and one added twice loses both
    // entries.
    canvases_.erase(std::remove(canvases_.begin(), canvases_.end(), c), canvases_.end());
}
void UiSystem::addHotkey(UiHotkeyPart* h) { hotkeys_.push_back(h); }
void UiSystem::removeHotkey(UiHotkeyPart* h) {
    hotkeys_.erase(std::remove(hotkeys_.begin(), hotkeys_.end(), h), hotkeys_.end());
}

namespace {
// Maps a part type to its field in UiParts. It returns a reference to the pointer, so showPart can
// both read and overwrite the field with one body for the five part types.
template <class Part> const Part*& slot(UiParts& p);
template <> const UiPlacePart*& slot(UiParts& p) { return p.place; }
template <> const UiFacePart*& slot(UiParts& p) { return p.face; }
template <> const UiTextPart*& slot(UiParts& p) { return p.text; }
template <> const UiPressPart*& slot(UiParts& p) { return p.press; }
template <> const UiCanvasPart*& slot(UiParts& p) { return p.canvas; }
} // namespace

template <class Part> void UiSystem::showPart(const Object* o, const Part* part, bool live) {
    if (live) {
        // parts_[o] creates the entry on the first part. A second part of the same type on the
        // object replaces the first.
        slot<Part>(parts_[o]) = part;
        return;
    }
    auto it = parts_.find(o);
    if (it == parts_.end()) return;
    // Clears the slot only when it still holds this very part; otherwise a control switched off
    // late would wipe the one that had taken its place.
    if (slot<Part>(it->second) == part) slot<Part>(it->second) = nullptr;
    // An entry with no parts left is dropped, so the table does not keep keys for objects that may
    // be gone.
    if (it->second.empty()) parts_.erase(it);
}

const UiParts* UiSystem::partsOf(const Object* o) const {
    auto it = parts_.find(o);
    return it == parts_.end() ? nullptr : &it->second;
}

template <class Part> void uiShowPart(Component& control, const Part* part, bool live) {
    if (UiSystem* ui = UiSystem::current()) ui->showPart(control.object(), part, live);
}
// The template's body is in this .cpp while the header only declares it, so the controls link
// against these instances. A new part type needs a line here and a slot specialization.
template void uiShowPart(Component&, const UiPlacePart*, bool);
template void uiShowPart(Component&, const UiFacePart*, bool);
template void uiShowPart(Component&, const UiTextPart*, bool);
template void uiShowPart(Component&, const UiPressPart*, bool);
template void uiShowPart(Component&, const UiCanvasPart*, bool);

namespace {
// A press part catches the pointer even on an object without an image; a face does so only if it
// says it catches.
bool catches(const UiParts* p) { return p && ((p->face && p->face->catchesPointer()) || p->press); }
} // namespace

// ---- layout and drawing --------------------------------------------------------------------
void UiSystem::layout() { layoutAndDraw(nullptr); }

// With a null `out` the same walk fills placed_ but draws nothing. The order of placed_ is the
// drawing order, which hitTest relies on when it searches from the back.
void UiSystem::layoutAndDraw(DrawList* out) {
    placed_.clear();
    int W = Screen::width(), H = Screen::height();
    std::vector<UiCanvasPart*> roots;
    for (UiCanvasPart* c : canvases_) {
        if (!c->component().isLive()) continue;
        // A canvas inside another is laid out as part of it.
        bool nested = false;
        // Looks for a live canvas on any ancestor. A nested canvas is reached by walk from the
        // outer one and takes its scale, so its own scaleFor and drawOrder are not asked.
        for (Object* p = c->component().object()->parent(); p && !nested; p = p->parent())
            if (const UiParts* parts = partsOf(p)) nested = parts->canvas != nullptr;
        if (!nested) roots.push_back(c);
    }
    // Lower draw orders come first and so lie underneath; equal ones fall back to creation order,
    // which keeps the stacking the same from frame to frame.
    std::stable_sort(roots.begin(), roots.end(), [](UiCanvasPart* a, UiCanvasPart* b) {
        return a->drawOrder() != b->drawOrder() ? a->drawOrder() < b->drawOrder()
                                                : a->sequence() < b->sequence();
    });
    for (UiCanvasPart* c : roots) {
        float s = c->scaleFor(W, H);
        // A canvas without a positive scale is skipped with its whole tree; the division by s
        // below needs this.
        if (s <= 0) continue;
        Object* o = c->component().object();
        Placed p;
        p.object = o->ref();
        p.canvas = p.object;
        // The root covers the whole screen: at 1280 x 720 and a scale of 2 it is 640 x 360 units.
        p.units = {0, 0, static_cast<float>(W) / s, static_cast<float>(H) / s};
        p.pixels = {0, 0, static_cast<float>(W), static_cast<float>(H)};
        p.scale = s;
        p.catches = catches(partsOf(o));
        placed_.push_back(p);
        if (out) drawControl(o, p, *out);
        walk(o, p.units, o, s, H, out);
    }
}

// Places the children of `o` depth first, each before its own children, so a child is drawn over
// its parent and is found first by hitTest.
void UiSystem::walk(Object* o, const GuiRect& parentUnits, Object* canvas, float s, int H,
                    DrawList* out) {
    for (Object* ch : o->children()) {
        // An inactive or destroyed child is left out together with everything below it.
        if (!ch->activeInHierarchy() || ch->destroyed()) continue;
        // A child without a place part keeps its parent's rectangle and hands it on, so plain
        // grouping objects do not disturb the layout.
        GuiRect u = parentUnits;
        const UiParts* parts = partsOf(ch);
        if (parts && parts->place) {
            Vec3 lp = ch->localPosition();
            u = parts->place->place(parentUnits, {lp.x, lp.y});
        }
        Placed p;
        p.object = ch->ref();
        p.canvas = canvas->ref();
        p.units = u;
        // Canvas units grow upward from the bottom; pixels grow downward from the top.
        p.pixels = {u.x * s, static_cast<float>(H) - (u.y + u.h) * s, u.w * s, u.h * s};
        p.scale = s;
        p.catches = catches(parts);
        placed_.push_back(p);
        if (out) drawControl(ch, p, *out);
        walk(ch, u, canvas, s, H, out);
    }
}

void UiSystem::drawControl(Object* o, const Placed& p, DrawList& out) const {
    const UiParts* parts = partsOf(o);
    if (!parts) return;
    if (const UiFacePart* img = parts->face) {
        // Sprite and colour are copies, because restyle may change them for the current state
        // without touching the image's own values.
        std::string sprite = img->faceSprite();
        Vec4 color = img->faceColor();
        if (parts->press) parts->press->restyle(sprite, color);
        DrawQuad q;
        q.pos = p.pixels.pos();
        q.size = p.pixels.size();
        q.color = color;
        q.texture = sprite;
        q.rotation = img->faceRotation();
        Vec2 pivot = parts->place ? parts->place->pivotPoint() : Vec2{0.5f, 0.5f};
        q.pivot = {pivot.x, 1 - pivot.y}; // the quad's pivot counts from its top
        out.add(q);
    }
    if (parts->text) parts->text->drawText(out, p.scale, p.pixels);
}

const UiSystem::Placed* UiSystem::placedOf(const Object* o) const {
    if (!o) return nullptr;
    // A linear search, so the cost grows with the number of placed controls. Comparing through the
    // reference means an entry whose object is gone matches nothing.
    for (const Placed& p : placed_)
        if (p.object.get() == o) return &p;
    return nullptr;
}

const GuiRect* UiSystem::screenRectOf(const Object* o) const {
    const Placed* p = placedOf(o);
    return p ? &p->pixels : nullptr;
}

// ---- pointer routing -------------------------------------------------------------------------
Object* UiSystem::hitTest(Vec2 pixel) const {
    if (gui_.capturesPointer(pixel)) return nullptr;
    for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
        if (!it->catches || !it->pixels.contains(pixel)) continue;
        Object* o = it->object.get();
        if (!o || !o->activeInHierarchy() || o->destroyed()) continue;
        // The nearest button or slider at or above the image takes the pointer.
        Object* canvas = it->canvas.get();
        for (Object* a = o; a; a = a->parent()) {
            // A press part that refuses presses ends the search with nullptr, so a disabled button
            // blocks what lies beneath it instead of letting the press through.
            if (const UiParts* parts = partsOf(a); parts && parts->press)
                return parts->press->takesPresses() ? a : nullptr;
            // The canvas itself is tested before the climb stops, so a press part on the canvas
            // object counts but one above it does not.
            if (a == canvas) break;
        }
        // An image with no press part above it takes the pointer itself and so covers the controls
        // behind it.
        return o;
    }
    return nullptr;
}

void UiSystem::pointerEvent(Vec2 pixel, PointerPhase phase, int pointerId) {
    // From the first routed event on, beginGui stops polling Input, so the immediate-mode GUI does
    // not get the same press twice.
    routed_ = true;
    // A Move does no more than this; Down and Up store their position here too.
    positions_[pointerId] = pixel;
    PointerEvent e;
    e.position = pixel;
    e.pointerId = pointerId;
    if (phase == PointerPhase::Down) {
        gui_.pointerEvent(pixel, true, pointerId);
        Object* o = hitTest(pixel);
        // A press that hits nothing stores an empty reference, which replaces any older target of
        // this pointer.
        captured_[pointerId] = o ? o->ref() : ObjectRef();
        if (o) engine_.pointerDown(o, e);
    } else if (phase == PointerPhase::Up) {
        gui_.pointerEvent(pixel, false, pointerId);
        auto it = captured_.find(pointerId);
        if (it == captured_.end()) return;
        Object* o = it->second.get();
        // Erased before the handler runs, since the release may run game code that unloads the
        // scene and clears captured_.
        captured_.erase(it);
        if (!o) return;
        // The control that saw the press always hears the release, so nothing
        // stays held; a button only clicks when it is still under the pointer.
        gReleasedOutside = hitTest(pixel) != o;
        engine_.pointerUp(o, e);
        gReleasedOutside = false;
    }
}

Vec2 UiSystem::pointerPosition(int pointerId) const {
    // A pointer id that has sent no event yet also falls back to Input's position.
    if (routed_)
        if (auto it = positions_.find(pointerId); it != positions_.end()) return it->second;
    return engine_.input().pointerPosition();
}

Object* uiHitTest(Vec2 pixel) {
    UiSystem* ui = UiSystem::current();
    return ui ? ui->hitTest(pixel) : nullptr;
}

namespace {
// Holds the gate in a function-local static, built on first use, so it exists whenever
// setUiPressGate is called and does not depend on a running module.
std::function<bool()>& pressGate() {
    static std::function<bool()> gate;
    return gate;
}
} // namespace

void setUiPressGate(std::function<bool()> covered) { pressGate() = std::move(covered); }

void uiPointerEvent(Vec2 pixel, PointerPhase phase, int pointerId) {
    // A blocked press does not reach pointerEvent and captures no control. Move and Up skip the
    // gate.
    if (phase == PointerPhase::Down && pressGate() && pressGate()()) return;
    if (UiSystem* ui = UiSystem::current()) ui->pointerEvent(pixel, phase, pointerId);
}

// ---- hooks -------------------------------------------------------------------------------------
void UiSystem::beforePhysics() {
    // Pressing a control may run game code that adds or removes hotkeys.
    std::vector<std::pair<Ref<Component>, UiHotkeyPart*>> keys;
    // Works on a copy of the list, as a handler may change hotkeys_ during the loop. The reference
    // is tested before the raw part pointer is used; a hotkey added meanwhile waits for the next
    // call.
    for (UiHotkeyPart* h : hotkeys_)
        keys.push_back({Ref<Component>(&h->component()), h});
    for (auto& [ref, h] : keys)
        if (ref.get()) h->poll(engine_.input());
}

void UiSystem::beginGui() {
    overlayDrawList().clear();
    if (!routed_) {
        // No backend routes pointer events: follow Input's pointer instead.
        const Input& in = engine_.input();
        // Passes on changes only: holding the pointer for ten frames gives one press, and one
        // release afterwards.
        if (in.pointerHeld() != polledHeld_) {
            polledHeld_ = in.pointerHeld();
            gui_.pointerEvent(in.pointerPosition(), polledHeld_, 0);
        }
    }
    gui_.beginPass();
}

void UiSystem::endGui() {
    if (!overlayWanted()) {
        // Without an overlay the layout still runs, because hit tests and placedOf need placed_.
        layoutAndDraw(nullptr);
        gui_.endPass(nullptr);
        return;
    }
    DrawList& ov = overlayDrawList();
    // Components drew during onGui, before the controls are laid out. Their quads are set aside
    // and added again after the controls, which puts them on top.
    std::vector<DrawQuad> drawnByComponents = ov.quads();
    ov.clear();
    layoutAndDraw(&ov);
    for (const DrawQuad& q : drawnByComponents)
        ov.add(q);
    gui_.endPass(ov);
}

void UiSystem::sceneUnloading() {
    // Drops what refers to objects of the old scene. With captured_ empty, a release that arrives
    // after the change reaches no control.
    placed_.clear();
    captured_.clear();
    gui_.reset();
}

void UiSystem::report(nlohmann::json& out) {
    nlohmann::json gui = nlohmann::json::array();
    for (const GuiRecord& r : gui_.lastPass())
        gui.push_back(recordJson(r));
    out["ui"] = {{"controls", placed_.size()}, {"gui", gui}};
}

// ---- script commands ----------------------------------------------------------------------------
//   guipress SELECTOR            press an immediate-mode button of the last pass
//   guiwait SELECTOR [TIMEOUT]   wait until the GUI draws such a button (30 s)
//   guidump                      the last pass's elements as one JSON line
namespace {
// Registers the commands from the constructor of a static object, so they exist before main code
// asks for them.
struct ScriptCommands {
    ScriptCommands() {
        Script::addCommand("guipress", [](Engine& e, const std::vector<std::string>& t) {
            Script::Step s;
            UiSystem* ui = e.module<UiSystem>();
            if (t.size() < 2)
                s.error = "usage: guipress LABEL|IMAGE|INDEX";
            else if (!ui)
                s.error = "no UI module runs";
            else
                ui->gui().pressButton(t[1], s.error);
            // pressButton writes its failure into s.error, so the one return serves both outcomes.
            return s;
        });
        Script::addCommand("guiwait", [](Engine& e, const std::vector<std::string>& t) {
            Script::Step s;
            UiSystem* ui = e.module<UiSystem>();
            if (t.size() < 2) {
                s.error = "usage: guiwait LABEL|IMAGE|INDEX [TIMEOUT]";
                return s;
            }
            if (!ui) {
                s.error = "no UI module runs";
                return s;
            }
            std::string sel = t[1];
            s.timeout = 30;
            if (t.size() > 2 && !Script::parseTimeout(t[2], s.timeout)) {
                s.error = "usage: guiwait LABEL|IMAGE|INDEX [TIMEOUT (more than 0 s)]";
                return s;
            }
            // The condition runs after this function has returned, so it holds its own copy of the
            // selector rather than a reference to `t`.
            s.waitUntil = [ui, sel] { return ui->gui().findButton(sel) != nullptr; };
            s.timeoutMessage = "no GUI button '" + sel + "'";
            return s;
        });
        Script::addCommand("guidump", [](Engine& e, const std::vector<std::string>&) {
            Script::Step s;
            UiSystem* ui = e.module<UiSystem>();
            if (!ui) {
                s.error = "no UI module runs";
                return s;
            }
            nlohmann::json gui = nlohmann::json::array();
            for (const GuiRecord& r : ui->gui().lastPass())
                gui.push_back(recordJson(r));
            log(jsonText(nlohmann::json{{"gui", gui}}));
            return s;
        });
    }
} gScriptCommands;
} // namespace

} // namespace tr
