// Immediate-mode GUI: the course display's layout at several screen sizes, and
// presses from the pointer, the router and scripts.
#include <array>
#include <cmath>
#include <set>

#include "engine/core/Registry.h"
#include "engine/ui/Font.h"
#include "engine/ui/Gui.h"
#include "ui_fixture.h"

namespace {

// Draws the obstacle-course display the way the course controller does: a reset
// button at a fixed rectangle, the time board and text strips, and the message
// board with its row of buttons.
class HudProbe : public tr::Component {
    TR_COMPONENT(HudProbe)
  public:
    // Public so that tests can restyle the display between frames; the next pass picks the change
    // up.
    tr::GuiStyle btnStyle, boardStyle, timeStyle, timeBoardStyle, textStyle;
    int buttons = 2; // on the message board: 2, 3, or 2 with two flexible spaces between
    bool twoSpaces = false;
    std::string message = "Complete the obstacle course as quick as you can";
    // Each counts how often its button call returned true, so a press reported twice would show as
    // 2.
    int resets = 0, plays = 0, closes = 0, nexts = 0;

    void onGui() override {
        tr::Gui& g = *tr::Gui::current();
        // Kept as ints on purpose: the sizes below divide before converting and so drop the
        // fraction, as in 1280 / 15 = 85. The expected values in the tests divide the same way.
        int W = g.screenWidth(), H = g.screenHeight();
        float w = static_cast<float>(W);
        if (g.imageButton({40, 45, float(W / 15), float(W / 15)}, "ui/reset.png", btnStyle))
            ++resets;

        // Flexible spaces above and below the row, and on both sides of the picture, centre it in
        // the strip.
        g.beginArea({0, 0, w, float(H / 12)});
        g.flexibleSpace();
        g.beginRow();
        g.flexibleSpace();
        g.imageBox("ui/timeboard.png", timeBoardStyle, {float(W / 6), 0});
        g.flexibleSpace();
        g.endRow();
        g.flexibleSpace();
        g.endArea();

        // Starts at the same top edge as the strip before but is less tall, so the time is centred
        // higher than the board picture: at 1080 high, 33.5 against 45.
        g.beginArea({0, 0, w, float(H / 16)});
        g.flexibleSpace();
        g.beginRow();
        g.flexibleSpace();
        g.label("1:05.2", timeStyle);
        g.flexibleSpace();
        g.endRow();
        g.flexibleSpace();
        g.endArea();

        float side = float(W / 12);
        // The left edge is half the screen less w / 4.4, which is half of the width w / 2.2, so
        // the board is centred. At 1920 wide: 960 - 436.36 = 523.64, with a width of 872.73.
        g.beginArea({float(W / 2) + w / -4.4f, float(H / 6), w / 2.2f, float(W / 3)}, boardStyle);
        g.flexibleSpace();
        g.box(message, textStyle);
        g.flexibleSpace();
        g.beginRow();
        g.space(20);
        if (g.imageButton("ui/play.png", btnStyle, {side, side})) ++plays;
        g.flexibleSpace();
        // Three layouts of one row: a next button between two flexible spaces, two flexible spaces
        // side by side, or a single one. Three buttons win over twoSpaces.
        if (buttons == 3) {
            if (g.imageButton("ui/next.png", btnStyle, {side, side})) ++nexts;
            g.flexibleSpace();
        } else if (twoSpaces) {
            g.flexibleSpace();
        }
        if (g.imageButton("ui/close.png", btnStyle, {side, side})) ++closes;
        g.space(20);
        g.endRow();
        // Keeps the button row 20 above the board's lower edge; the flexible spaces around the
        // message take up the height that is left.
        g.space(20);
        g.endArea();
    }
};

} // namespace

// Makes the type known under the name that the scene text below uses.
TR_REGISTER(HudProbe) {}

namespace uitest {
namespace {

const char* kHudScene = R"({"objects": [{"name": "HUD", "components": [{"type": "HudProbe"}]}]})";

class GuiTest : public UiTest {
  protected:
    HudProbe* hud = nullptr;
    // The screen size is set before the scene loads, and the font sizes before the first frame, so
    // that the pass recorded by that frame already has them all. A test that changes a style or
    // layout afterwards must run another frame before it reads records.
    void start(int w, int h) {
        tr::Screen::setSize(w, h);
        ASSERT_TRUE(load(kHudScene));
        hud = obj("HUD")->get<HudProbe>();
        // Whole-number division again: 1920 / 40 = 48, and 1920 / 50 = 38.
        hud->textStyle.fontSize = w / 40;
        hud->timeStyle.fontSize = w / 50;
        frames(1);
    }
    // Returns copies in the order of the GUI calls, so an index names a control: button 0 is
    // reset, 1 is play, and the last is close. The copies stay valid when a later pass replaces
    // the records.
    std::vector<tr::GuiRecord> all(const std::string& kind) const {
        std::vector<tr::GuiRecord> out;
        for (auto& r : tr::Gui::current()->lastPass())
            if (r.kind == kind) out.push_back(r);
        return out;
    }
};

void expectRect(const tr::GuiRect& r, float x, float y, float w, float h, const char* what) {
    EXPECT_NEAR(r.x, x, 0.01f) << what;
    EXPECT_NEAR(r.y, y, 0.01f) << what;
    EXPECT_NEAR(r.w, w, 0.01f) << what;
    EXPECT_NEAR(r.h, h, 0.01f) << what;
}

TEST_F(GuiTest, CourseDisplayRectanglesFollowTheScreenSize) {
    struct Case {
        int w, h;
    };
    for (Case c : {Case{1920, 1080}, Case{1280, 720}, Case{800, 1280}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // This frees the scene that hud points into; start() sets the pointer again before it is
        // used.
        TearDown(); // a fresh engine per size
        SetUp();
        start(c.w, c.h);
        float W = static_cast<float>(c.w);
        auto areas = all("area");
        auto buttons = all("button");
        ASSERT_EQ(areas.size(), 3u);
        ASSERT_EQ(buttons.size(), 3u);

        expectRect(buttons[0].rect, 40, 45, float(c.w / 15), float(c.w / 15), "reset");
        expectRect(areas[0].rect, 0, 0, W, float(c.h / 12), "time board strip");
        // The time board picture and the message are both recorded as "box", in that order.
        auto boxes = all("box");
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_NEAR(boxes[0].rect.w, float(c.w / 6), 0.01f);
        EXPECT_NEAR(boxes[0].rect.x, (W - float(c.w / 6)) / 2, 0.01f); // centred

        expectRect(areas[1].rect, 0, 0, W, float(c.h / 16), "time text strip");
        auto label = all("label").at(0);
        // Only the middle is checked, because the label's width depends on the font.
        EXPECT_NEAR(label.rect.x + label.rect.w / 2, W / 2, 0.01f);
        EXPECT_NEAR(label.rect.y + label.rect.h / 2, float(c.h / 16) / 2, 0.01f);
        EXPECT_GT(label.rect.w, 0);
        EXPECT_FLOAT_EQ(label.fontSize, float(c.w / 50));

        float bx = float(c.w / 2) + W / -4.4f, by = float(c.h / 6), bw = W / 2.2f,
              bh = float(c.w / 3);
        expectRect(areas[2].rect, bx, by, bw, bh, "message board");
        float side = float(c.w / 12);
        // Measured up from the board's lower edge: the space of 20, then the button. At 1280x720
        // that is 120 + 426 - 20 - 106 = 420.
        expectRect(buttons[1].rect, bx + 20, by + bh - 20 - side, side, side, "play");
        expectRect(buttons[2].rect, bx + bw - 20 - side, by + bh - 20 - side, side, side, "close");
        // The message sits halfway between the board's top and the button row.
        const tr::GuiRecord& msg = boxes[1];
        EXPECT_NEAR(msg.rect.x, bx, 0.01f);
        EXPECT_NEAR(msg.rect.w, bw, 0.01f);
        // The gap above the message equals the gap below it, since the two flexible spaces get
        // equal shares.
        EXPECT_NEAR(msg.rect.y - by, buttons[1].rect.y - (msg.rect.y + msg.rect.h), 0.01f);
        EXPECT_FLOAT_EQ(msg.fontSize, float(c.w / 40));
    }
}

TEST_F(GuiTest, At1920x1080TheDisplayMatchesTheCourseNumbers) {
    start(1920, 1080);
    auto areas = all("area");
    auto buttons = all("button");
    expectRect(buttons[0].rect, 40, 45, 128, 128, "reset");
    EXPECT_FLOAT_EQ(areas[0].rect.h, 90);
    EXPECT_FLOAT_EQ(all("box")[0].rect.w, 320);
    // 1080 / 16 is 67.5, cut to 67.
    EXPECT_FLOAT_EQ(areas[1].rect.h, 67);
    expectRect(areas[2].rect, 523.636f, 180, 872.727f, 640, "board");
    EXPECT_FLOAT_EQ(buttons[1].rect.w, 160);
    EXPECT_FLOAT_EQ(buttons[1].rect.h, 160);
    EXPECT_FLOAT_EQ(all("box")[1].fontSize, 48);
    EXPECT_FLOAT_EQ(all("label")[0].fontSize, 38);
    // A long message wraps inside the board instead of running past it.
    EXPECT_GT(all("box")[1].rect.h, 2 * 48);
}

TEST_F(GuiTest, FlexibleSpacesShareTheRowEqually) {
    start(1920, 1080);
    // The board's left edge and width at 1920 wide, from the formula in onGui.
    float bx = 523.636f, bw = 872.727f;
    hud->buttons = 3;
    frames(1);
    auto b = all("button");
    ASSERT_EQ(b.size(), 4u);
    // 80 is half the button's width of 160. Equal flexible spaces and end buttons of equal width
    // put next exactly in the middle.
    EXPECT_NEAR(b[2].rect.x + 80, bx + bw / 2, 0.01f); // next, in the middle
    EXPECT_EQ(b[2].image, "ui/next.png");
    // No next button: two flexible spaces in a row leave the ends where they were.
    hud->buttons = 2;
    hud->twoSpaces = true;
    frames(1);
    b = all("button");
    ASSERT_EQ(b.size(), 3u);
    EXPECT_NEAR(b[1].rect.x, bx + 20, 0.01f);
    // 180 is the fixed space of 20 plus the button's width of 160.
    EXPECT_NEAR(b[2].rect.x, bx + bw - 180, 0.01f);
}

TEST_F(GuiTest, PaddingOfTheBoardStyleInsetsItsContent) {
    start(1920, 1080);
    hud->boardStyle.padding = {10, 30, 50, 70}; // left, top, right, bottom
    frames(1);
    auto b = all("button");
    // The padding adds to the spaces in the row: 10 + 20 from the left, and 70 + 20 + 160 up from
    // the lower edge, which puts the top at 570.
    expectRect(b[1].rect, 523.636f + 10 + 20, 180 + 640 - 70 - 20 - 160, 160, 160, "play");
    EXPECT_NEAR(b[2].rect.x + 160, 523.636f + 872.727f - 50 - 20, 0.01f);
}

TEST_F(GuiTest, PressIsUpOverTheButtonThatSawTheDownReportedOnce) {
    start(1920, 1080);
    // Reset covers 40 to 168 across and 45 to 173 down. Play starts at 523.64 + 20 = 543.64 across
    // and 180 + 640 - 20 - 160 = 640 down, and adding 80 aims at its middle.
    tr::Vec2 reset{100, 100}, play{543.64f + 80, 640 + 80}, nowhere{1900, 1000};
    struct Case {
        tr::Vec2 down, up;
        int resets, plays;
    };
    // Sliding from one button to another presses neither, and a release over a button does not
    // count when the press began elsewhere.
    for (Case c : {Case{reset, reset, 1, 0}, Case{play, play, 0, 1}, Case{reset, play, 0, 0},
                   Case{nowhere, reset, 0, 0}}) {
        // The cases share one display, so the counts start again from zero.
        hud->resets = hud->plays = 0;
        tr::uiPointerEvent(c.down, tr::PointerPhase::Down);
        frames(2);
        EXPECT_EQ(hud->resets + hud->plays, 0) << "nothing before the release";
        tr::uiPointerEvent(c.up, tr::PointerPhase::Up);
        // More frames than one press needs, so that a release reported again in a later frame
        // would be counted.
        frames(3);
        EXPECT_EQ(hud->resets, c.resets);
        EXPECT_EQ(hud->plays, c.plays);
    }
}

TEST_F(GuiTest, FollowsInputsPointerWhenNoBackendRoutesEvents) {
    start(1920, 1080);
    engine->input().setPointer({100, 100}, true);
    frames(1);
    // The release is slightly off the point of the press but still on the button, which is enough.
    engine->input().setPointer({101, 102}, false);
    frames(1);
    EXPECT_EQ(hud->resets, 1);
    frames(2);
    EXPECT_EQ(hud->resets, 1);
}

TEST_F(GuiTest, GuiButtonsKeepThePointerFromRetainedControlsBelow) {
    start(1920, 1080);
    EXPECT_TRUE(tr::Gui::current()->capturesPointer({100, 100}));
    EXPECT_FALSE(tr::Gui::current()->capturesPointer({1900, 1000}));
    // The retained hit test finds nothing at a point that a GUI button covers.
    EXPECT_EQ(tr::uiHitTest({100, 100}), nullptr);
}

TEST_F(GuiTest, ScriptsPressButtonsByImageNameTextOrIndex) {
    start(1920, 1080);
    // Three ways to name a button: the picture's bare name, its full path, or its index counted
    // from 0 in call order, where 2 is close. The wait after each press gives the GUI a frame to
    // report it.
    EXPECT_EQ(runScript("guipress reset\nwaitframes 1\nguipress ui/play.png\nwaitframes 1\n"
                        "guipress 2\nwaitframes 1\n"),
              0)
        << scriptMessage;
    EXPECT_EQ(hud->resets, 1);
    EXPECT_EQ(hud->plays, 1);
    EXPECT_EQ(hud->closes, 1);

    // The row has no next button here, so the script fails at once with code 2 and names what it
    // looked for.
    EXPECT_EQ(runScript("guipress next\n"), 2);
    EXPECT_NE(scriptMessage.find("no GUI button 'next'"), std::string::npos) << scriptMessage;
}

TEST_F(GuiTest, ScriptWaitsForAButtonToAppear) {
    start(1920, 1080);
    hud->buttons = 2;
    tr::Script s;
    s.loadText("guiwait next 5\nguipress next\nwaitframes 1\n", "t");
    int n = 0;
    // The limit of 400 frames, about 6.7 s, keeps a stuck script from hanging the test. The button
    // turns up at frame 30, half a second in.
    for (; n < 400 && s.tick(*engine); ++n) {
        if (n == 30) hud->buttons = 3;
        engine->frame(1.0 / 60.0);
    }
    EXPECT_EQ(s.exitCode(), 0) << s.message();
    EXPECT_EQ(hud->nexts, 1);
}

TEST_F(GuiTest, UnmatchedGroupsAreReportedOnceAndDoNotBreakThePass) {
    start(1280, 720);
    tr::Gui& g = *tr::Gui::current();
    // The passes here are driven by hand, outside the engine's frame, so the display's own
    // controls take no part.
    g.beginPass();
    g.endRow(); // nothing open
    g.beginArea({0, 0, 100, 100});
    g.label("left open");
    g.endPass(tr::overlayDrawList());
    g.beginPass();
    // The same mistake in a second pass; the count of 1 below shows that it is not logged every
    // frame.
    g.endRow();
    g.endPass(tr::overlayDrawList());
    EXPECT_EQ(countLogged("gui: endRow does not match"), 1);
    EXPECT_EQ(countLogged("still open"), 1);
}

TEST_F(GuiTest, LaidOutCallsOutsideAnAreaFlowDownTheScreen) {
    start(1280, 720);
    tr::Gui& g = *tr::Gui::current();
    tr::GuiStyle s;
    s.fontSize = 20;
    g.beginPass();
    g.label("one", s);
    g.space(10);
    g.label("two", s);
    g.endPass(tr::overlayDrawList());
    auto labels = all("label");
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_FLOAT_EQ(labels[0].rect.y, 0);
    // Outside a row a label takes the full width of the screen.
    EXPECT_FLOAT_EQ(labels[0].rect.w, 1280);
    EXPECT_NEAR(labels[1].rect.y, labels[0].rect.h + 10, 0.01f);
}

TEST_F(GuiTest, ALabelInARowKeepsItsTextOnOneLineWhateverItsPadding) {
    start(1280, 720);
    tr::Gui& g = *tr::Gui::current();
    // Fractional paddings, because adding padding to a measured text width and taking it off again
    // can lose a little to float rounding. A width that comes out a hair short would wrap the last
    // word.
    for (float pad : {0.0f, 3.3f, 7.77f, 12.1f}) {
        tr::GuiStyle s;
        s.fontSize = 23;
        s.padding = {pad, 2, pad * 1.5f, 2};
        g.beginPass();
        g.beginArea({0, 0, 1280, 100});
        g.beginRow();
        g.label("Stage complete, good job", s);
        g.endRow();
        g.endArea();
        g.endPass(tr::overlayDrawList());
        // One line of text plus the top and bottom padding of 2 each; a wrapped label would be a
        // line taller.
        EXPECT_NEAR(all("label").at(0).rect.h, tr::Font::get("").lineHeight(23) + 4, 0.01f) << pad;
    }
}

// Plain letters, Latin-1 letters and the minus sign of time differences each
// draw their own glyph; a character the font was not baked with draws '?'.
TEST(FontGlyphs, EachBakedCharacterDrawsItsOwnGlyphAndOthersAQuestionMark) {
    tr::Font& f = tr::Font::get("");
    if (!f.ok()) GTEST_SKIP() << "no font";
    // Draws one character and returns its texture rectangle, which tells glyphs apart. It is an
    // array because std::set needs an ordering.
    auto uvOf = [&](const char* text) {
        tr::DrawList out;
        f.draw(out, text, 20, {0, 0, 200, 50}, tr::TextAlign::TopLeft, false, tr::Vec4(1));
        EXPECT_EQ(out.quads().size(), 1u) << text;
        // The fallback avoids indexing an empty list when nothing was drawn; the EXPECT above has
        // already recorded the failure.
        tr::Vec4 uv = out.quads().empty() ? tr::Vec4(-1) : out.quads()[0].uv;
        return std::array<float, 4>{uv.x, uv.y, uv.z, uv.w};
    };
    // '?' is in the list itself, so a character replaced by the question mark would collide with
    // it.
    const char* distinct[] = {"A", "i", "~", "\u00e9", "\u00ff", "\u2212", "+", "?"};
    std::set<std::array<float, 4>> seen;
    for (const char* c : distinct)
        EXPECT_TRUE(seen.insert(uvOf(c)).second) << c << " draws another character's glyph";
    EXPECT_EQ(uvOf("\u20ac"), uvOf("?")); // the euro sign is not baked
}

} // namespace
} // namespace uitest
