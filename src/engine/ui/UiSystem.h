#pragma once
// The UI module: lays out and draws the retained controls (UiCanvas trees),
// runs the immediate-mode GUI pass, routes pointers to controls and polls the
// controls' hotkeys.
//
// The overlay of a frame (overlayDrawList), in drawing order:
//   1. the retained controls, canvas by canvas, each object before its children;
//   2. whatever components added to the overlay themselves during onGui;
//   3. the immediate-mode GUI of this frame's onGui pass (always on top).
// It is cleared in beginGui and filled in endGui, after the components' onGui.
//
// Pointer routing for a window or touch backend. Either call uiPointerEvent for
// every press, motion and release (it hit-tests, keeps the control a pointer
// went down on and gives it the release even when the pointer left it, feeds
// the immediate-mode GUI, and tells buttons whether the release was over
// them), or call uiHitTest and Engine::pointerDown/pointerUp yourself; the GUI
// then follows Input's pointer once per frame.
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/core/Handle.h"
#include "engine/core/Module.h"
#include "engine/ui/Gui.h"
#include "engine/ui/GuiRect.h"

namespace tr {

class Object;
class UiCanvas;
class UiHotkey;

enum class PointerPhase { Down, Move, Up };

// Topmost (last drawn) visible, live, pointer-catching control under the pixel
// (screen pixels, top-left origin), or nullptr: nothing there, a
// non-interactable button or slider, or an immediate-mode button over it.
// An image that catches the pointer hands it to the nearest button or slider on
// its object or above it. Uses the layout of the last GUI pass (what is on screen).
Object* uiHitTest(Vec2 pixel);
// Full routing of one pointer event; see the header comment.
void uiPointerEvent(Vec2 pixel, PointerPhase phase, int pointerId = 0);
// A layer drawn over every control (a full-screen advert) may take new presses:
// while `covered` answers true, presses do not reach the controls (releases
// still do, so nothing pressed before stays held). One gate; empty removes it.
void setUiPressGate(std::function<bool()> covered);

class UiSystem : public Module {
  public:
    explicit UiSystem(Engine& e);
    ~UiSystem() override;
    // The UI module of the running engine; nullptr when none runs.
    static UiSystem* current();

    Gui& gui() { return gui_; }

    // One laid-out control of the last pass.
    struct Placed {
        ObjectRef object;
        ObjectRef canvas;
        GuiRect units;  // canvas units, bottom-left corner, y up
        GuiRect pixels; // screen pixels, top-left corner, y down
        float scale = 1;
        bool catches = false; // catches the pointer
    };
    const std::vector<Placed>& placed() const { return placed_; }
    // Where the object was drawn in the last pass (pixels); nullptr if it was not.
    const GuiRect* screenRectOf(const Object* o) const;
    // Lays out every visible control now (the GUI pass does it every frame;
    // tests call it after changing the scene between frames).
    void layout();

    Object* hitTest(Vec2 pixel) const;
    void pointerEvent(Vec2 pixel, PointerPhase phase, int pointerId);
    // The latest position of a pointer (Input's pointer when no routed events).
    Vec2 pointerPosition(int pointerId) const;
    // True only while a button is handed the release of a pointer that went up
    // away from it (a cancelled press).
    static bool releasedOutside();

    // ---- registration (UiCanvas, UiHotkey) -------------------------------------------
    void addCanvas(UiCanvas* c);
    void removeCanvas(UiCanvas* c);
    void addHotkey(UiHotkey* h);
    void removeHotkey(UiHotkey* h);

    // ---- module hooks ---------------------------------------------------------------------
    void beforePhysics() override;
    void beginGui() override;
    void endGui() override;
    void sceneUnloading() override;
    void report(nlohmann::json& out) override;

  private:
    void walk(Object* o, const GuiRect& parentUnits, Object* canvas, float scale, int screenH,
              DrawList* out);
    void drawControl(Object* o, const Placed& p, DrawList& out) const;
    void layoutAndDraw(DrawList* out);

    Gui gui_;
    std::vector<UiCanvas*> canvases_;
    std::vector<UiHotkey*> hotkeys_;
    std::vector<Placed> placed_;
    std::map<int, ObjectRef> captured_; // pointer -> control it went down on
    std::map<int, Vec2> positions_;
    bool routed_ = false;     // a backend sends uiPointerEvent
    bool polledHeld_ = false; // Input's pointer at the last pass
};

} // namespace tr
