/*
 * Lays out the screen's controls into placed_, a flat list in paint order holding each control's
 * pixel rectangle, and draws them in that order. A press is matched against the list from the
 * back, so what was painted last is hit first, and the object that took it is remembered per
 * pointer until the release. Immediate-mode GUI shares the overlay: beginGui empties it,
 * components draw between the hooks, and endGui puts the controls beneath what they drew. Hit
 * tests and screenRectOf answer from the latest layout, so one must have run before they can find
 * a control.
 */
#include "platform/UiSystem.h"

#include "platform/AdvertService.h"

#include <algorithm>

#include "platform/DrawList.h"
#include "platform/Engine.h"
#include "platform/Font.h"
#include "platform/JsonText.h"
#include "platform/Log.h"
#include "platform/Object.h"
#include "platform/Screen.h"
#include "platform/Script.h"
#include "platform/UiButton.h"
#include "platform/UiCanvas.h"
#include "platform/UiHotkey.h"
#include "platform/UiImage.h"
#include "platform/UiRect.h"
#include "platform/UiSlider.h"
#include "platform/UiText.h"

// Sections: module, layout and drawing, pointer routing, hooks, script commands.
namespace tr {

namespace {
UiSystem* gCurrent = nullptr;
// True only while pointerEvent delivers a release that ended off the pressed control, so a handler
// must read it during that call.
bool gReleasedOutside = false;

bool live(const Component* c) { return c && c->isLive(); }

// Unset values are left out rather than written empty, so a reader must test for each key; a
// negative button index drops both button and id.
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
    // A module built later may already have taken this slot, and clearing it then would cut the
    // free functions off from that one.
    if (gCurrent == this) gCurrent = nullptr;
}
UiSystem* UiSystem::current() { return gCurrent; }
bool UiSystem::releasedOutside() { return gReleasedOutside; }

void UiSystem::addCanvas(UiCanvas* c) { canvases_.push_back(c); }
void UiSystem::removeCanvas(UiCanvas* c) {
    canvases_.erase(std::remove(canvases_.begin(), canvases_.end(), c), canvases_.end());
}
void UiSystem::addHotkey(UiHotkey* h) { hotkeys_.push_back(h); }
void UiSystem::removeHotkey(UiHotkey* h) {
    hotkeys_.erase(std::remove(hotkeys_.begin(), hotkeys_.end(), h), hotkeys_.end());
}

// ---- layout and drawing --------------------------------------------------------------------
void UiSystem::layout() { layoutAndDraw(nullptr); }

// Rebuilds placed_ from nothing, each parent before its children. With a null list it only
// computes positions, through the same path as drawing, so the two cannot disagree.
void UiSystem::layoutAndDraw(DrawList* out) {
    placed_.clear();
    int W = Screen::width(), H = Screen::height();
    std::vector<UiCanvas*> roots;
    for (UiCanvas* c : canvases_) {
        if (!live(c)) continue;
        // A canvas inside another is laid out as part of it.
        bool nested = false;
        // Only a live canvas above counts; if none of the ancestors has one, this canvas becomes a
        // root with its own scale.
        for (Object* p = c->object()->parent(); p && !nested; p = p->parent())
            nested = live(p->get<UiCanvas>());
        if (!nested) roots.push_back(c);
    }
    // Lower order paints first and ties go to the lower sequence number, so the later canvas lies
    // on top and is also hit first.
    std::stable_sort(roots.begin(), roots.end(), [](UiCanvas* a, UiCanvas* b) {
        return a->order != b->order ? a->order < b->order : a->sequence() < b->sequence();
    });
    for (UiCanvas* c : roots) {
        float s = c->scaleFor(W, H);
        // The scale is a divisor below; a canvas without a positive one is skipped with its whole
        // subtree and cannot be hit either.
        if (s <= 0) continue;
        Object* o = c->object();
        Placed p;
        p.object = o->ref();
        p.canvas = p.object;
        // A 1920 by 1080 screen at scale 2 gives a canvas of 960 by 540 units.
        p.units = {0, 0, static_cast<float>(W) / s, static_cast<float>(H) / s};
        p.pixels = {0, 0, static_cast<float>(W), static_cast<float>(H)};
        p.scale = s;
        p.catches = (live(o->get<UiImage>()) && o->get<UiImage>()->pointerTarget) ||
                    live(o->get<UiButton>()) || live(o->get<UiSlider>());
        placed_.push_back(p);
        if (out) drawControl(o, p, *out);
        walk(o, p.units, o, s, H, out);
    }
}

// Places the children of o inside its rectangle, then recurses. The root's canvas and scale are
// passed down unchanged, even through a nested canvas. With H 1080 and scale 2, a child at y 10
// and 40 units high gets its top at 1080 - 50 * 2 = 980 and is 80 pixels high.
void UiSystem::walk(Object* o, const GuiRect& parentUnits, Object* canvas, float s, int H,
                    DrawList* out) {
    for (Object* ch : o->children()) {
        if (!ch->activeInHierarchy() || ch->destroyed()) continue;
        // A child without an enabled UiRect takes its parent's rectangle whole, so plain grouping
        // objects do not disturb the layout.
        GuiRect u = parentUnits;
        if (UiRect* r = ch->get<UiRect>(); r && r->enabled()) {
            Vec3 lp = ch->localPosition();
            u = r->place(parentUnits, {lp.x, lp.y});
        }
        Placed p;
        p.object = ch->ref();
        p.canvas = canvas->ref();
        p.units = u;
        // Canvas units grow upward from the bottom; pixels grow downward from the top.
        p.pixels = {u.x * s, static_cast<float>(H) - (u.y + u.h) * s, u.w * s, u.h * s};
        p.scale = s;
        UiImage* img = ch->get<UiImage>();
        p.catches = (live(img) && img->pointerTarget) || live(ch->get<UiButton>()) ||
                    live(ch->get<UiSlider>());
        placed_.push_back(p);
        if (out) drawControl(ch, p, *out);
        walk(ch, u, canvas, s, H, out);
    }
}

// The image goes in before the text, so a label on the same object lies over its background.
void UiSystem::drawControl(Object* o, const Placed& p, DrawList& out) const {
    if (UiImage* img = o->get<UiImage>(); live(img)) {
        std::string sprite = img->sprite();
        Vec4 color = img->color;
        // The button works on local copies, so its look for this frame does not overwrite the
        // image's own sprite and colour.
        if (UiButton* b = o->get<UiButton>(); live(b)) b->look(sprite, color);
        DrawQuad q;
        q.pos = p.pixels.pos();
        q.size = p.pixels.size();
        q.color = color;
        q.texture = sprite;
        q.rotation = img->rotation();
        Vec2 pivot{0.5f, 0.5f};
        if (UiRect* r = o->get<UiRect>(); r && r->enabled()) pivot = r->pivot;
        // A pivot a quarter of the way up, y 0.25, becomes 0.75 here.
        q.pivot = {pivot.x, 1 - pivot.y}; // the quad's pivot counts from its top
        out.add(q);
    }
    if (UiText* t = o->get<UiText>(); live(t) && !t->text().empty())
        Font::get(t->font).draw(out, t->text(), t->fontSize * p.scale, p.pixels, t->alignment,
                                t->wrap, t->color);
}

// The result points into placed_, so it must not be kept past the next layout or scene unload. The
// null check keeps a null argument from matching an entry whose object is gone.
const GuiRect* UiSystem::screenRectOf(const Object* o) const {
    if (!o) return nullptr;
    for (const Placed& p : placed_)
        if (p.object.get() == o) return &p.pixels;
    return nullptr;
}

// ---- pointer routing -------------------------------------------------------------------------
Object* UiSystem::hitTest(Vec2 pixel) const {
    // The immediate-mode GUI has first claim on a pixel, and a control beneath it gets nothing.
    if (gui_.capturesPointer(pixel)) return nullptr;
    for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
        if (!it->catches || !it->pixels.contains(pixel)) continue;
        Object* o = it->object.get();
        // The list dates from the last layout; an object hidden or destroyed since then must not
        // take the press.
        if (!o || !o->activeInHierarchy() || o->destroyed()) continue;
        // The nearest button or slider at or above the image takes the pointer.
        Object* canvas = it->canvas.get();
        // For an icon inside a button the climb starts at the icon and returns the button. It ends
        // at the root canvas, so objects above that are not considered.
        for (Object* a = o; a; a = a->parent()) {
            // A button that is not interactable gives null instead of continuing the search, so it
            // still shields whatever lies beneath it.
            if (UiButton* b = a->get<UiButton>(); live(b)) return b->interactable() ? a : nullptr;
            if (UiSlider* s = a->get<UiSlider>(); live(s)) return s->interactable ? a : nullptr;
            if (a == canvas) break;
        }
        return o;
    }
    return nullptr;
}

void UiSystem::pointerEvent(Vec2 pixel, PointerPhase phase, int pointerId) {
    // From the first routed event on, beginGui stops polling Input, which would otherwise report
    // the same press twice.
    routed_ = true;
    positions_[pointerId] = pixel;
    PointerEvent e;
    e.position = pixel;
    e.pointerId = pointerId;
    if (phase == PointerPhase::Down) {
        gui_.pointerEvent(pixel, true, pointerId);
        Object* o = hitTest(pixel);
        // Stored even when nothing was hit, which replaces any capture left by an earlier press
        // whose release did not arrive.
        captured_[pointerId] = o ? o->ref() : ObjectRef();
        if (o) engine_.pointerDown(o, e);
    } else if (phase == PointerPhase::Up) {
        gui_.pointerEvent(pixel, false, pointerId);
        auto it = captured_.find(pointerId);
        if (it == captured_.end()) return;
        Object* o = it->second.get();
        // Erased before the handler runs, because game code may change captured_, for instance by
        // unloading the scene, and leave the iterator invalid.
        captured_.erase(it);
        if (!o) return;
        // The control that saw the press always hears the release, so nothing
        // stays held; a button only clicks when it is still under the pointer.
        gReleasedOutside = hitTest(pixel) != o;
        engine_.pointerUp(o, e);
        gReleasedOutside = false;
    }
}

// Positions outlast the release, so a lifted pointer still reports its last place. An id that was
// not routed yet falls back to Input's single pointer.
Vec2 UiSystem::pointerPosition(int pointerId) const {
    if (routed_)
        if (auto it = positions_.find(pointerId); it != positions_.end()) return it->second;
    return engine_.input().pointerPosition();
}

Object* uiHitTest(Vec2 pixel) {
    UiSystem* ui = UiSystem::current();
    return ui ? ui->hitTest(pixel) : nullptr;
}

void uiPointerEvent(Vec2 pixel, PointerPhase phase, int pointerId) {
    // A full-screen advert takes every new press (its module reads the pointer);
    // releases still pass so nothing pressed before it stays held.
    if (phase == PointerPhase::Down && advertOverlayVisible()) return;
    if (UiSystem* ui = UiSystem::current()) ui->pointerEvent(pixel, phase, pointerId);
}

// ---- hooks -------------------------------------------------------------------------------------
void UiSystem::beforePhysics() {
    // Pressing a control may run game code that adds or removes hotkeys.
    std::vector<Ref<UiHotkey>> keys(hotkeys_.begin(), hotkeys_.end());
    // Each Ref is resolved just before its poll, so a hotkey destroyed by an earlier one is
    // skipped.
    for (auto& k : keys)
        if (UiHotkey* h = k.get()) h->poll(engine_.input());
}

void UiSystem::beginGui() {
    overlayDrawList().clear();
    if (!routed_) {
        // No backend routes pointer events: follow Input's pointer instead.
        const Input& in = engine_.input();
        // Only changes are passed on: a button held for five frames gives one press and one
        // release.
        if (in.pointerHeld() != polledHeld_) {
            polledHeld_ = in.pointerHeld();
            gui_.pointerEvent(in.pointerPosition(), polledHeld_, 0);
        }
    }
    gui_.beginPass();
}

void UiSystem::endGui() {
    DrawList& ov = overlayDrawList();
    // Copied out because the list is cleared next; the quads return after the controls and so end
    // up on top of them.
    std::vector<DrawQuad> drawnByComponents = ov.quads();
    ov.clear();
    layoutAndDraw(&ov);
    for (const DrawQuad& q : drawnByComponents)
        ov.add(q);
    gui_.endPass(ov);
}

// With captures dropped, a press begun in the old scene sends no release into the new one. Hit
// tests find no control until the next layout.
void UiSystem::sceneUnloading() {
    placed_.clear();
    captured_.clear();
    gui_.reset();
}

// The controls count covers every placed object, including those that neither draw nor catch the
// pointer.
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
// The constructor of the static instance below registers the commands during static
// initialization, before any engine exists, so each command looks up the module when it runs.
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
            // The default of 30 is set first and stays when no third word is given.
            if (t.size() > 2 && !Script::parseTimeout(t[2], s.timeout)) {
                s.error = "usage: guiwait LABEL|IMAGE|INDEX [TIMEOUT (more than 0 s)]";
                return s;
            }
            // The condition runs after this call has returned, so the selector is captured by
            // value; the module is a raw pointer and must outlive the wait.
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
