// Retained controls: layout in canvas units, drawing, pointer routing, button
// clicks, sliders, hotkeys and text.
#include <cmath>

#include "engine/core/Registry.h"
#include "engine/render/DrawList.h"
#include "engine/ui/Font.h"
#include "engine/ui/UiButton.h"
#include "engine/ui/UiHotkey.h"
#include "engine/ui/UiImage.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiSlider.h"
#include "engine/ui/UiText.h"
#include "ui_fixture.h"

namespace {

// Receives bound operations and pointer events.
class UiProbe : public tr::Component {
    TR_COMPONENT(UiProbe)
  public:
    // Operations append here in the order they run, so a test compares both which ones ran and
    // their sequence. The scene holds two probes, and the bindings name the one on GENERAL.
    std::vector<std::string> calls;
    // Filled only by pointer events, so they stay apart from calls. The probe on btnCorner is the
    // one whose counts are checked.
    int downs = 0, ups = 0;
    void hit(int n) { calls.push_back("hit " + std::to_string(n)); }
    void power() { calls.push_back("power"); }
    void level(float v) {
        char b[32];
        // Two decimals hide float noise: a slider value near 0.65 is recorded as "level 0.65" and
        // can be compared as text.
        std::snprintf(b, sizeof b, "level %.2f", v);
        calls.push_back(b);
    }
    void onPointerDown(const tr::PointerEvent&) override { ++downs; }
    void onPointerUp(const tr::PointerEvent&) override { ++ups; }
};

} // namespace

// The quoted names are what the "op" fields of the scene's bindings refer to. Renaming one here
// breaks the scene text, and the tests that edit that text.
TR_REGISTER(UiProbe) {
    t.op("hit", &UiProbe::hit).op("power", &UiProbe::power).op("level", &UiProbe::level);
}

namespace uitest {
namespace {

// The example scene authors copy: a canvas with a panel, a button bound to an
// operation (with a hotkey and a label), a needle image, a text and a slider.
const char* kScene = R"({"objects": [
  {"name": "GENERAL", "components": [{"type": "UiProbe"}]},
  {"name": "Canvas", "components": [{"type": "UiCanvas", "referenceSize": [1280, 720], "scaleMode": "fit"}],
   "children": [
    {"name": "pnlMain", "components": [
       {"type": "UiRect", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]},
       {"type": "UiImage", "sprite": "ui/panel.png", "color": [1, 1, 1, 0.9]}],
     "children": [
      {"name": "btnStart", "position": [0, -100, 0], "components": [
         {"type": "UiRect", "size": [240, 80]},
         {"type": "UiImage", "sprite": "ui/button.png"},
         {"type": "UiButton", "onClick": {"target": "GENERAL#UiProbe", "op": "hit", "arg": 3},
          "disabledSprite": "ui/button_locked.png"},
         {"type": "UiHotkey", "inputs": ["return", "pad:a"]}],
       "children": [
        {"name": "lblStart", "components": [
           {"type": "UiRect", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]},
           {"type": "UiImage", "sprite": "ui/icon.png"},
           {"type": "UiText", "text": "Start", "fontSize": 32, "alignment": "center"}]}]},
      {"name": "btnCorner", "position": [-20, 20, 0], "components": [
         {"type": "UiRect", "anchorMin": [1, 0], "anchorMax": [1, 0], "pivot": [1, 0], "size": [160, 160]},
         {"type": "UiImage", "sprite": "ui/right.png"},
         {"type": "UiProbe"}]},
      {"name": "imgNeedle", "position": [-500, 250, 0], "rotation": [0, 0, 30], "components": [
         {"type": "UiRect", "pivot": [0.5, 0], "size": [20, 120]},
         {"type": "UiImage", "sprite": "ui/needle.png", "pointerTarget": false}]},
      {"name": "txtTime", "position": [0, -40, 0], "components": [
         {"type": "UiRect", "anchorMin": [0.5, 1], "anchorMax": [0.5, 1], "size": [300, 60]},
         {"type": "UiText", "text": "0:00.0", "fontSize": 40, "color": [1, 0.9, 0.2], "font": "bold"}]},
      {"name": "sldPower", "position": [0, 100, 0], "components": [
         {"type": "UiRect", "size": [400, 40]},
         {"type": "UiImage", "sprite": "ui/slider_track.png"},
         {"type": "UiSlider", "min": 0.5, "max": 1, "value": 0.75,
          "onChange": {"target": "GENERAL#UiProbe", "op": "level"},
          "handle": "Canvas/pnlMain/sldPower/Handle"}],
       "children": [
        {"name": "Handle", "components": [
           {"type": "UiRect", "anchorMin": [0, 0], "anchorMax": [0, 1], "size": [30, 0]},
           {"type": "UiImage", "sprite": "ui/slider_handle.png"}]}]}]}]}]})";

// Loads kScene into the fixture's engine and finds controls by object name. Positions are taken
// from the laid-out rectangles instead of being written as pixels, so moving a control in the
// scene doesn't break the pointer tests.
class ControlsTest : public UiTest {
  protected:
    UiProbe* probe = nullptr;
    // The screen size is set before the load, and one frame runs afterwards so that the layout
    // exists when a test asks for rectangles or sends pointer events.
    void start(int w = 1280, int h = 720) {
        tr::Screen::setSize(w, h);
        ASSERT_TRUE(load(kScene)) << (loadErrors.empty() ? "" : loadErrors[0]);
        probe = obj("GENERAL")->get<UiProbe>();
        frames(1);
    }
    tr::GuiRect rectOf(const std::string& name) {
        // A control without a rectangle yields the -1 rectangle, so a comparison fails with
        // readable numbers instead of following a null pointer.
        const tr::GuiRect* r = ui().screenRectOf(obj(name));
        return r ? *r : tr::GuiRect{-1, -1, -1, -1};
    }
    tr::Vec2 centerOf(const std::string& name) { return rectOf(name).center(); }
    // Down and up take separate points, so a drag off a button or a release onto one can be played
    // without a Move between them.
    void click(tr::Vec2 down, tr::Vec2 up) {
        tr::uiPointerEvent(down, tr::PointerPhase::Down);
        tr::uiPointerEvent(up, tr::PointerPhase::Up);
    }
};

void expectRect(const tr::GuiRect& r, float x, float y, float w, float h) {
    EXPECT_NEAR(r.x, x, 0.01f);
    EXPECT_NEAR(r.y, y, 0.01f);
    EXPECT_NEAR(r.w, w, 0.01f);
    EXPECT_NEAR(r.h, h, 0.01f);
}

TEST_F(ControlsTest, LayoutScalesTheReferenceSizeAndKeepsAnchoredEdges) {
    struct Case {
        int w, h;
        // Expected rectangles in pixels, with y counted downward from the top of the screen. At
        // 1920x1080 the scale is 1.5: the button's middle lies at 540 + 100 * 1.5 = 690, and half
        // its height of 120 above that gives y = 630.
        tr::GuiRect start, corner;
    };
    // Canvas units grow upward; the offset y of -100 puts the button below the middle.
    for (Case c : {Case{1280, 720, {520, 420, 240, 80}, {1100, 540, 160, 160}},
                   Case{1920, 1080, {780, 630, 360, 120}, {1650, 810, 240, 240}},
                   // wider than 16:9: the height decides the scale, the canvas grows wider
                   Case{2400, 1080, {1020, 630, 360, 120}, {2130, 810, 240, 240}},
                   // 4:3: the width decides, the canvas grows taller
                   Case{1024, 768, {416, 432, 192, 64}, {880, 624, 128, 128}}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // The test framework has already called SetUp once for the whole test. Closing that engine
        // and starting another gives each size a fresh scene, and the framework's own TearDown
        // closes the last one.
        TearDown();
        SetUp();
        start(c.w, c.h);
        expectRect(rectOf("btnStart"), c.start.x, c.start.y, c.start.w, c.start.h);
        // The offset of -20, 20 scales too. At 2400x1080 the scale is 1.5, so the right edge is
        // 2400 - 30 = 2370 and x is 2370 - 240 = 2130.
        expectRect(rectOf("btnCorner"), c.corner.x, c.corner.y, c.corner.w, c.corner.h);
        // Anchors from 0 to 1 with size 0 make the panel follow the canvas, so it covers the
        // screen at any aspect ratio.
        expectRect(rectOf("pnlMain"), 0, 0, float(c.w), float(c.h));
        tr::GuiRect t = rectOf("txtTime"); // pinned to the top edge, 40 units down
        // The text is 60 units high, so t.h / 60 is the scale. Its middle sits 40 units below the
        // top edge and half its height is 30, which leaves 10 units above it: 15 pixels at scale
        // 1.5.
        EXPECT_NEAR(t.y, 10 * (t.h / 60), 0.01f);
    }
}

TEST_F(ControlsTest, DrawsEachObjectBeforeItsChildrenWithItsLook) {
    tr::OverlayReader reading; // the test looks at what is drawn
    start();
    // A reference to the live list: it shows the quads of the latest frame, so positions found
    // before a frame must be looked up again after it.
    const auto& q = tr::overlayDrawList().quads();
    // Finds the first quad with this texture, or -1 when none was drawn. Position in the list is
    // drawing order, so a smaller index lies underneath.
    auto index = [&](const std::string& tex) {
        for (size_t i = 0; i < q.size(); ++i)
            if (q[i].texture == tex) return static_cast<int>(i);
        return -1;
    };
    // Checked first because a missing panel would give -1, which would pass the "drawn before"
    // comparison below.
    ASSERT_GE(index("ui/panel.png"), 0);
    EXPECT_LT(index("ui/panel.png"), index("ui/button.png"));
    EXPECT_LT(index("ui/button.png"), index("ui/icon.png"));
    const tr::DrawQuad& needle = q[static_cast<size_t>(index("ui/needle.png"))];
    EXPECT_NEAR(needle.rotation, 30, 1e-3);
    EXPECT_FLOAT_EQ(needle.pivot.y, 1); // the bottom of the quad, counted from its top
    // Disabled: the locked face; pressed: the face tinted.
    obj("btnStart")->get<tr::UiButton>()->setInteractable(false);
    // The quads are rebuilt by a frame, so the changed face can only be seen after one has run.
    frames(1);
    EXPECT_GE(index("ui/button_locked.png"), 0);
    // The locked face replaces the normal one; it isn't drawn on top of it.
    EXPECT_EQ(index("ui/button.png"), -1);
    obj("btnStart")->get<tr::UiButton>()->setInteractable(true);
    tr::uiPointerEvent(centerOf("btnStart"), tr::PointerPhase::Down);
    frames(1);
    EXPECT_LT(q[static_cast<size_t>(index("ui/button.png"))].color.r, 1);
}

TEST_F(ControlsTest, HitTestFindsTheTopmostControlThatTakesThePointer) {
    start();
    tr::Object* start = obj("btnStart");
    EXPECT_EQ(tr::uiHitTest(centerOf("btnStart")), start); // the label image hands it up
    EXPECT_EQ(tr::uiHitTest(centerOf("btnCorner")), obj("btnCorner"));
    // The needle lets the pointer through to the panel below.
    EXPECT_EQ(tr::uiHitTest(centerOf("imgNeedle")), obj("pnlMain"));
    // The value 0.75 lies midway between 0.5 and 1, so the handle covers the middle of the track.
    // The hit still has to come out as the slider, not its Handle child.
    EXPECT_EQ(tr::uiHitTest(centerOf("sldPower")), obj("sldPower"));

    // The panel lies under the button, so the null result below tells "blocked" apart from "passed
    // through to the panel".
    start->get<tr::UiButton>()->setInteractable(false);
    EXPECT_EQ(tr::uiHitTest(centerOf("btnStart")), nullptr); // blocks, receives nothing
    start->get<tr::UiButton>()->setInteractable(true);

    // The point is taken while the button is still shown, so the checks after hiding it don't
    // depend on the rectangle of a hidden control.
    tr::Vec2 at = centerOf("btnStart");
    start->setActive(false);
    EXPECT_EQ(tr::uiHitTest(at), obj("pnlMain")); // hidden: not even before the next pass
    frames(1);
    EXPECT_EQ(tr::uiHitTest(at), obj("pnlMain"));
    // Hiding the panel hides its children with it, which leaves nothing under the point.
    obj("pnlMain")->setActive(false);
    frames(1);
    EXPECT_EQ(tr::uiHitTest(at), nullptr);
    EXPECT_EQ(tr::uiHitTest({-5, -5}), nullptr);
}

TEST_F(ControlsTest, ClickRunsTheBoundOperationOnlyWhenReleasedOverTheButton) {
    start();
    tr::Vec2 on = centerOf("btnStart"), off = centerOf("btnCorner");
    click(on, on);
    // The 3 comes from "arg" in the scene's onClick binding.
    EXPECT_EQ(probe->calls, std::vector<std::string>{"hit 3"});
    click(on, off); // dragged away: cancelled
    click(off, on); // pressed elsewhere
    EXPECT_EQ(probe->calls.size(), 1u);
    EXPECT_FALSE(obj("btnStart")->get<tr::UiButton>()->pressed());
    // The control a pointer went down on hears the release, wherever it happens.
    UiProbe* corner = obj("btnCorner")->get<UiProbe>();
    // Only the click that began on btnCorner counts. The drag that ended there sent its release to
    // btnStart, so both numbers are 1, not 2.
    EXPECT_EQ(corner->downs, 1);
    EXPECT_EQ(corner->ups, 1);

    obj("btnStart")->get<tr::UiButton>()->setInteractable(false);
    click(on, on);
    EXPECT_EQ(probe->calls.size(), 1u);
    // The button's own count agrees with the calls: the drag away, the press begun elsewhere and
    // the click while disabled added nothing.
    EXPECT_EQ(obj("btnStart")->get<tr::UiButton>()->clicks(), 1);
}

TEST_F(ControlsTest, ScriptPointerCommandsClickButtonsByName) {
    start();
    // The tap and the down/up pair make one click each, with a frame between them. A result of 0
    // means the script ran without an error.
    EXPECT_EQ(runScript("tap btnStart\nwaitframes 1\ndown btnStart\nup btnStart\n"), 0)
        << scriptMessage;
    EXPECT_EQ(probe->calls, (std::vector<std::string>{"hit 3", "hit 3"}));
}

TEST_F(ControlsTest, SliderFollowsTheDragAndReportsEachChange) {
    start();
    // The slider runs from 0.5 to 1, so a point at fraction f of the track stands for 0.5 + f *
    // 0.5.
    auto* s = obj("sldPower")->get<tr::UiSlider>();
    EXPECT_FLOAT_EQ(s->value(), 0.75f);
    EXPECT_TRUE(probe->calls.empty()); // the scene's value is no change
    tr::GuiRect r = rectOf("sldPower");
    EXPECT_NEAR(rectOf("Handle").center().x, r.x + r.w * 0.5f, 0.01f);

    tr::uiPointerEvent({r.x + r.w * 0.3f, r.center().y}, tr::PointerPhase::Down);
    // 30% along the track gives 0.5 + 0.3 * 0.5 = 0.65, at once on the press and without a frame.
    EXPECT_NEAR(s->value(), 0.65f, 1e-5);
    tr::uiPointerEvent({r.x + r.w * 2, r.center().y}, tr::PointerPhase::Move); // past the end
    frames(1);
    // Twice the track's width would give 1.5, which is held to the maximum.
    EXPECT_FLOAT_EQ(s->value(), 1.0f);
    // The release also moves the slider: at the left edge the value becomes the minimum, 0.5.
    tr::uiPointerEvent({r.x, r.center().y}, tr::PointerPhase::Up);
    EXPECT_FLOAT_EQ(s->value(), 0.5f);
    EXPECT_EQ(probe->calls, (std::vector<std::string>{"level 0.65", "level 1.00", "level 0.50"}));
    // The value has already changed, but the handle's rectangle moves only with the next layout.
    frames(1);
    EXPECT_NEAR(rectOf("Handle").center().x, r.x, 0.01f);

    // Out of range, so it is held to 1. That is still a change from 0.5 and makes the fourth call;
    // setting 1 again adds none.
    s->setValue(7);
    EXPECT_FLOAT_EQ(s->value(), 1.0f);
    s->setValue(1.0f); // no change, no call
    EXPECT_EQ(probe->calls.size(), 4u);
    // A press with no place on it (a script's) moves nothing.
    EXPECT_EQ(runScript("tap sldPower\nwaitframes 1\n"), 0);
    // Had the tap been taken as a press at the middle of the track, the value would now be 0.75.
    EXPECT_FLOAT_EQ(s->value(), 1.0f);
}

TEST_F(ControlsTest, SliderBindingWithoutArgumentCallsAPlainOperation) {
    std::string scene = kScene;
    // 13 is the length of the text being replaced, which occurs once in the scene.
    scene.replace(scene.find("\"op\": \"level\""), 13, "\"op\": \"power\"");
    ASSERT_TRUE(load(scene));
    frames(1);
    // 0.9 differs from the scene's 0.75, so exactly one call follows. The operation takes no
    // parameter, so the value is left out of it.
    obj("sldPower")->get<tr::UiSlider>()->setValue(0.9f);
    EXPECT_EQ(obj("GENERAL")->get<UiProbe>()->calls, std::vector<std::string>{"power"});
}

TEST_F(ControlsTest, SliderBindingToAStringOperationIsALoadError) {
    std::string scene = kScene;
    scene.replace(scene.find("\"op\": \"level\""), 13, "\"op\": \"setText\"");
    // The search includes the operation's name because the button's onClick has the same target
    // earlier in the scene. Only the 15 characters of "GENERAL#UiProbe" are replaced, so the
    // binding now points at the text control.
    scene.replace(scene.find("GENERAL#UiProbe\", \"op\": \"setText"), 15,
                  "Canvas/pnlMain/txtTime#UiText");
    EXPECT_FALSE(load(scene));
    ASSERT_FALSE(loadErrors.empty());
    EXPECT_NE(loadErrors[0].find("cannot take the slider's value"), std::string::npos)
        << loadErrors[0];
}

TEST_F(ControlsTest, HotkeyPressesLikeAPointerWhileTheControlIsShown) {
    start();
    auto* b = obj("btnStart")->get<tr::UiButton>();
    engine->input().setKey("return", true);
    frames(1);
    EXPECT_TRUE(b->pressed());
    // Like a pointer, the key only holds the button down; the operation waits for the release.
    EXPECT_TRUE(probe->calls.empty());
    engine->input().setKey("return", false);
    frames(1);
    EXPECT_FALSE(b->pressed());
    EXPECT_EQ(probe->calls, std::vector<std::string>{"hit 3"});

    engine->input().setGamepadButton("a", true);
    // Three frames with the button held still give a single click: holding doesn't repeat.
    frames(3);
    engine->input().setGamepadButton("a", false);
    frames(1);
    EXPECT_EQ(probe->calls.size(), 2u);

    // Hidden: the key presses nothing; shown again while held, it presses afresh.
    obj("btnStart")->setActive(false);
    // The key goes down while the button is hidden and stays down, so the press seen later comes
    // from the button being shown and not from a new key event.
    engine->input().setKey("return", true);
    frames(2);
    EXPECT_FALSE(b->pressed());
    obj("btnStart")->setActive(true);
    frames(1);
    EXPECT_TRUE(b->pressed());
    engine->input().setKey("return", false);
    frames(1);
    EXPECT_EQ(probe->calls.size(), 3u);
}

TEST_F(ControlsTest, HotkeyInputKindsTable) {
    start();
    auto* hk = obj("btnStart")->get<tr::UiHotkey>();
    struct Case {
        std::string entry;
        std::function<void(tr::Input&, bool)> set;
    };
    // Each setter plays both the press and the release. The stick rests at -0.3 instead of 0 when
    // released, which checks that a small tilt doesn't count as held. "button:Jump" is driven
    // through the space key.
    std::vector<Case> cases = {
        {"left", [](tr::Input& in, bool on) { in.setKey("left", on); }},
        {"pad:dpleft", [](tr::Input& in, bool on) { in.setGamepadButton("dpleft", on); }},
        {"padaxis:leftx-",
         [](tr::Input& in, bool on) { in.setGamepadAxis("leftx", on ? -0.8f : -0.3f); }},
        {"padaxis:righttrigger+",
         [](tr::Input& in, bool on) { in.setGamepadAxis("righttrigger", on ? 0.9f : 0); }},
        {"button:Jump", [](tr::Input& in, bool on) { in.setKey("space", on); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // The whole list is replaced, so the entry under test is the only input that can press the
        // button.
        hk->inputs = {c.entry};
        // Calls pile up over the cases, so each one is measured against the count before it.
        int before = static_cast<int>(probe->calls.size());
        c.set(engine->input(), true);
        frames(1);
        EXPECT_TRUE(hk->held());
        c.set(engine->input(), false);
        frames(1);
        EXPECT_FALSE(hk->held());
        EXPECT_EQ(static_cast<int>(probe->calls.size()), before + 1);
    }
}

TEST_F(ControlsTest, TextDrawsGlyphsFromAPublishedAtlas) {
    tr::OverlayReader reading; // the test looks at what is drawn
    start();
    const auto& q = tr::overlayDrawList().quads();
    int glyphs = 0;
    std::string atlas;
    // Matches the start of the texture name and keeps the full name for the lookup below. The bold
    // text of txtTime comes from another font, so its glyphs aren't counted.
    for (auto& d : q)
        if (d.texture.rfind("font:DejaVuSans@", 0) == 0) {
            ++glyphs;
            atlas = d.texture;
        }
    EXPECT_EQ(glyphs, 5); // "Start"
    auto img = tr::ImageRegistry::find(atlas);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->channels, 1); // coverage only: white glyphs
    // With one channel there is one byte per pixel, although the field is called rgba.
    EXPECT_EQ(img->rgba.size(), static_cast<size_t>(img->width * img->height));
    obj("lblStart")->get<tr::UiText>()->setText("Go on");
    frames(1);
    glyphs = 0;
    // The font and size haven't changed, so the new text must use the same atlas, and the full
    // name can be compared.
    for (auto& d : q)
        glyphs += d.texture == atlas;
    EXPECT_EQ(glyphs, 4); // spaces draw nothing
}

TEST_F(ControlsTest, MissingFontLogsOnceAndDrawsBoxes) {
    tr::OverlayReader reading; // the test looks at what is drawn
    std::string scene = kScene;
    scene.replace(scene.find("\"font\": \"bold\""), 14, "\"font\": \"fonts/none.ttf\"");
    ASSERT_TRUE(load(scene));
    // Several frames, so that a message written per frame would be counted three times instead of
    // once.
    frames(3);
    EXPECT_EQ(countLogged("font 'fonts/none.ttf' cannot be read"), 1);
    int boxes = 0;
    tr::GuiRect t = *ui().screenRectOf(obj("txtTime"));
    // Boxes are quads without a texture. Only those inside the text's rectangle count, one for
    // each of the six characters.
    for (auto& d : tr::overlayDrawList().quads())
        if (d.texture.empty() && t.contains(d.pos)) ++boxes;
    EXPECT_EQ(boxes, 6); // "0:00.0"
}

TEST(Font, WrapsBetweenWordsAndMeasuresLines) {
    tr::Font& f = tr::Font::get("");
    ASSERT_TRUE(f.ok());
    tr::Vec2 one = f.measure("Game paused", 20);
    EXPECT_NEAR(one.y, f.lineHeight(20), 1e-3);
    // One pixel less than the full width is enough to force a break at the only space, giving two
    // lines.
    tr::Vec2 wrapped = f.measure("Game paused", 20, one.x - 1);
    EXPECT_NEAR(wrapped.y, 2 * f.lineHeight(20), 1e-3);
    EXPECT_LT(wrapped.x, one.x);
    // The newline at the end opens a third, empty line, which counts toward the height.
    EXPECT_NEAR(f.measure("a\nb\n", 20).y, 3 * f.lineHeight(20), 1e-3);
    // A word longer than the width stays whole on its line.
    EXPECT_NEAR(f.measure("Supercalifragilistic", 20, 10).y, f.lineHeight(20), 1e-3);
    // Broken UTF-8 and characters beyond Latin-1 still measure.
    EXPECT_GT(f.measure("\xE2\x82\xAC \xFF\xC3", 20).x, 0);
}

// With nobody reading the overlay (no window, no test asking) the controls are
// laid out as ever (pointers and scripts find them) but nothing is drawn; the
// text and glyphs come back as soon as a reader asks.
TEST_F(ControlsTest, NothingIsDrawnWhileNobodyReadsTheOverlay) {
    // Without this the test would prove nothing: a reader still alive from elsewhere would make
    // the controls draw.
    ASSERT_FALSE(tr::overlayWanted());
    start();
    frames(2);
    EXPECT_TRUE(tr::overlayDrawList().quads().empty());
    ASSERT_NE(ui().screenRectOf(obj("btnStart")), nullptr);
    EXPECT_EQ(ui().hitTest(centerOf("btnStart")), obj("btnStart"));
    {
        // The overlay counts as read for as long as this object lives; the inner braces end that
        // before the last check.
        tr::OverlayReader reading;
        frames(1);
        int glyphs = 0;
        // The shorter prefix takes in glyphs of any font, so the time text may add to the five of
        // "Start"; hence "at least".
        for (const tr::DrawQuad& q : tr::overlayDrawList().quads())
            glyphs += q.texture.rfind("font:", 0) == 0;
        EXPECT_GE(glyphs, 5); // "Start" at least
    }
    // The list still holds the quads drawn for the reader until another frame runs without one.
    frames(1);
    EXPECT_TRUE(tr::overlayDrawList().quads().empty());
}

} // namespace
} // namespace uitest
