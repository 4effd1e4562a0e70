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
#include <unordered_map>
#include <vector>

#include "engine/core/Handle.h"
#include "engine/core/Module.h"
#include "engine/ui/Gui.h"
#include "engine/ui/GuiRect.h"

namespace tr {

class Component;
class DrawList;
class Input;
class Object;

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

// ---- what the UI module asks of its controls ---------------------------------------------------
// The retained controls (UiRect, UiImage, UiText, UiButton, UiSlider, UiCanvas,
// UiHotkey) implement these and hand them to the module for their object while
// they are live (uiShowPart); the module finds them per object in its own table,
// never by casts or through the controls' headers.

class UiPlacePart {
  public:
    // The control's rectangle in canvas units inside `parent`, moved by `offset`.
    virtual GuiRect place(const GuiRect& parent, Vec2 offset) const = 0;
    virtual Vec2 pivotPoint() const = 0;

  protected:
    ~UiPlacePart() = default;
};

class UiFacePart {
  public:
    virtual const std::string& faceSprite() const = 0;
    virtual Vec4 faceColor() const = 0;
    virtual float faceRotation() const = 0; // degrees counter-clockwise on screen
    virtual bool catchesPointer() const = 0;

  protected:
    ~UiFacePart() = default;
};

class UiTextPart {
  public:
    // Draws the text into its rectangle (screen pixels) at `scale` pixels per unit.
    virtual void drawText(DrawList& out, float scale, const GuiRect& pixels) const = 0;

  protected:
    ~UiTextPart() = default;
};

// A control that takes presses (a button or a slider).
class UiPressPart {
  public:
    virtual bool takesPresses() const = 0;
    // The face of the image on its object for the control's state.
    virtual void restyle(std::string& sprite, Vec4& color) const {}

  protected:
    ~UiPressPart() = default;
};

class UiCanvasPart {
  public:
    virtual Component& component() = 0;
    virtual float scaleFor(int screenWidth, int screenHeight) const = 0;
    virtual int drawOrder() const = 0;
    virtual uint64_t sequence() const = 0; // creation order, for equal drawOrders

  protected:
    ~UiCanvasPart() = default;
};

class UiHotkeyPart {
  public:
    virtual Component& component() = 0;
    virtual void poll(const Input& in) = 0;

  protected:
    ~UiHotkeyPart() = default;
};

// The live parts of one object.
struct UiParts {
    const UiPlacePart* place = nullptr;
    const UiFacePart* face = nullptr;
    const UiTextPart* text = nullptr;
    const UiPressPart* press = nullptr;
    const UiCanvasPart* canvas = nullptr;
    bool empty() const { return !place && !face && !text && !press && !canvas; }
};

// Adds (`live`) or removes a control's part for its object; nothing without a UI module.
template <class Part> void uiShowPart(Component& control, const Part* part, bool live);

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
    // How the object was laid out in the last pass; nullptr if it was not.
    const Placed* placedOf(const Object* o) const;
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

    // ---- registration (the controls) ---------------------------------------------------------
    void addCanvas(UiCanvasPart* c);
    void removeCanvas(UiCanvasPart* c);
    void addHotkey(UiHotkeyPart* h);
    void removeHotkey(UiHotkeyPart* h);
    template <class Part> void showPart(const Object* o, const Part* part, bool live);
    const UiParts* partsOf(const Object* o) const;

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
    std::vector<UiCanvasPart*> canvases_;
    std::vector<UiHotkeyPart*> hotkeys_;
    std::unordered_map<const Object*, UiParts> parts_;
    std::vector<Placed> placed_;
    std::map<int, ObjectRef> captured_; // pointer -> control it went down on
    std::map<int, Vec2> positions_;
    bool routed_ = false;     // a backend sends uiPointerEvent
    bool polledHeld_ = false; // Input's pointer at the last pass
};

} // namespace tr
