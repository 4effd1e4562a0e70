#pragma once
// Immediate-mode GUI: components call it from onGui() to draw boxes, labels and
// image buttons, either at fixed rectangles or laid out inside areas with
// horizontal and vertical groups, fixed and flexible space. Pixels, from the
// top-left corner of the screen, y downward.
//
//   void MyHud::onGui() {
//       tr::Gui& g = *tr::Gui::current();
//       float W = g.screenWidth();
//       if (g.imageButton({40, 45, W / 15, W / 15}, resetBtn, btnStyle)) resetCar();
//       g.beginArea({0, 0, W, 90});
//       g.flexibleSpace();
//       g.beginRow(); g.flexibleSpace(); g.imageBox(board, boardStyle, {W / 6, 0});
//       g.flexibleSpace(); g.endRow();
//       g.flexibleSpace();
//       g.endArea();
//   }
//
// Layout rules. An area lays its content out top to bottom inside its rectangle
// (less the padding of its background style). In a column, an element without a
// width takes the column's whole width; in a row it takes its natural width
// (text or image plus padding). Heights without a value are natural. Rows and
// columns stretch across their parent's direction. Fixed space takes its pixels
// along the group's direction; the room left over is shared equally among the
// flexible spaces and the groups holding one. Nothing is clipped.
//
// Presses. A button is pressed when a pointer goes up over the button that it
// went down on; the call that draws that button returns true once, in the first
// pass after the release (the same frame or the next). Buttons are told apart by
// their text, image and the count of earlier buttons with the same ones. Hit
// tests use the rectangles of the previous pass: what was on screen.
//
// The pass is driven by the UI module (once per frame): the calls are recorded,
// laid out and drawn when the pass ends, and the rectangles of the last pass are
// kept (lastPass()) for tests and scripts. Scripts press a button with
// `guipress SELECTOR`; see pressButton.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/render/DrawList.h"
#include "engine/ui/GuiRect.h"
#include "engine/ui/GuiStyle.h"

namespace tr {

// Size asked for by a layout call; 0 on an axis = natural or stretched.
struct GuiSize {
    float width = 0, height = 0;
};

// One element of a finished pass, in the order of the calls.
struct GuiRecord {
    std::string kind; // "area", "row", "column", "space", "flexible", "box", "label", "button"
    GuiRect rect;     // pixels
    std::string text;
    std::string image;
    float fontSize = 0; // pixels
    std::string id;     // buttons: what tells them apart between passes
    int button = -1;    // buttons: index among the pass's buttons
};

class Gui {
  public:
    Gui();
    ~Gui();
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;

    // The GUI of the running engine; nullptr when none runs.
    static Gui* current();

    int screenWidth() const;
    int screenHeight() const;
    // The style of a label drawn with no style of its own: 14 px, white, top-left,
    // on one line (no wrapping).
    static const GuiStyle& defaultLabelStyle();

    // ---- elements at fixed rectangles -------------------------------------------------
    void box(const GuiRect& r, const std::string& text, const GuiStyle& s);
    void imageBox(const GuiRect& r, const std::string& image, const GuiStyle& s);
    void label(const GuiRect& r, const std::string& text, const GuiStyle& s = defaultLabelStyle());
    bool button(const GuiRect& r, const std::string& text, const GuiStyle& s);
    bool imageButton(const GuiRect& r, const std::string& image, const GuiStyle& s);

    // ---- areas and groups ----------------------------------------------------------------
    void beginArea(const GuiRect& r);
    // The area draws `background` as a box over its rectangle first.
    void beginArea(const GuiRect& r, const GuiStyle& background);
    void endArea();
    void beginRow(GuiSize size = {});
    void endRow();
    void beginColumn(GuiSize size = {});
    void endColumn();
    void flexibleSpace();
    void space(float pixels);

    // ---- laid-out elements (outside any area: an area over the whole screen) --------
    void box(const std::string& text, const GuiStyle& s, GuiSize size = {});
    void imageBox(const std::string& image, const GuiStyle& s, GuiSize size = {});
    void label(const std::string& text, const GuiStyle& s = defaultLabelStyle(), GuiSize size = {});
    bool button(const std::string& text, const GuiStyle& s, GuiSize size = {});
    bool imageButton(const std::string& image, const GuiStyle& s, GuiSize size = {});

    // ---- driven by the UI module ----------------------------------------------------------
    // Starts a pass: pointer events since the last pass become presses.
    void beginPass();
    // Lays out the pass, keeps its records and adds its quads to `out`
    // (none when `out` is null: nothing will be drawn).
    void endPass(DrawList* out);
    void endPass(DrawList& out) { endPass(&out); }
    // Forgets the last pass and every press in progress (a new scene starts).
    void reset();
    // A pointer event in screen pixels, handled at the next beginPass.
    void pointerEvent(Vec2 pos, bool down, int pointerId = 0);
    // A button of the last pass lies under the point (the retained controls
    // below receive nothing there).
    bool capturesPointer(Vec2 p) const;

    // ---- tests and scripts ---------------------------------------------------------------
    const std::vector<GuiRecord>& lastPass() const { return last_; }
    // The topmost button of the last pass that matches: a number is the button
    // index; otherwise its text, its image path, the image's file name without
    // folder and extension ("play" for "ui/play.png"), or its id.
    const GuiRecord* findButton(const std::string& selector) const;
    // Queues a press of that button for the next pass; false with `error` set
    // when the last pass drew no such button.
    bool pressButton(const std::string& selector, std::string& error);

  private:
    enum class Kind { Area, Row, Column, Space, Flexible, Box, Label, Button };
    struct Node {
        explicit Node(Kind k) : kind(k) {}
        Kind kind;
        int parent = -1;
        std::vector<int> children;
        GuiRect rect;
        bool placed = false; // rectangle given by the call
        GuiSize size;
        GuiStyle style;
        bool styled = false; // areas: draws a background box
        std::string text, image;
        float space = 0;
        std::string id;
        int button = -1;
    };
    int add(Node n);
    // A box, label or button with its style, size and text or image.
    int addItem(Kind k, const GuiStyle& s, GuiSize size, const std::string& text,
                const std::string& image);
    int open(Node n);
    void close(Kind k, const char* call);
    bool pressed(const std::string& id);
    std::string nextId(const Node& n);
    // layout
    bool horizontal(int parent) const;
    bool flexibleAlong(int i, bool horizontalAxis) const;
    Vec2 measure(int i, float width) const;
    Vec2 contentSize(const Node& n, float width) const;
    void place(int i, const GuiRect& r);
    void drawNode(const Node& n, DrawList& out) const;
    std::string topmostButton(Vec2 p) const;
    void logOnce(const std::string& line);

    std::vector<Node> nodes_;
    std::vector<int> stack_;
    bool implicitArea_ = false;
    std::map<std::string, int> idCounts_;
    int buttons_ = 0;

    struct Event {
        Vec2 pos;
        bool down;
        int pointer;
    };
    std::vector<Event> events_;
    std::map<int, std::string> active_; // pointer -> button it went down on
    std::vector<std::string> pending_;  // presses reported in this pass
    std::vector<std::string> scripted_; // presses queued for the next pass
    std::vector<GuiRecord> last_;
    std::set<std::string> said_;
};

} // namespace tr
