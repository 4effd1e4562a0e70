// The options panel: labels, steps and clamps, stored values, the touch-only
// controls and the music, through the real menu scene.
#include "menu_fixture.h"

namespace menutest {
namespace {

// Each test boots the game to its menu, calls MainMenu's option methods directly and compares
// three things: the fields in DATA, the integers in the preference store and the texts on the
// labels. prepareOptMenu fills the labels from DATA, while the set methods take a step, change
// DATA and relabel by themselves. Tests that cross a restart call quit and then boot again, which
// builds a new engine over the same data folder.
struct Labels {
    std::string music, control, side, rate, ret;
};

class OptionsPanel : public MenuTest {
  protected:
    // The braces fill Labels by position, so this order must match the order of its fields; all
    // five are strings, and a swap would still compile.
    Labels labels() const {
        const MainMenu* m = menu();
        return {m->txtMusic->text(), m->txtControlType->text(), m->txtSteerPos->text(),
                m->txtSteerRate->text(), m->txtReturnRate->text()};
    }
    // Reads each object's own flag, so a hidden parent panel does not count. Two empty groups also
    // give true.
    bool touchControlsShown() const {
        bool all = true;
        for (auto& o : menu()->optRRGroup)
            all = all && o->activeSelf();
        for (auto& o : menu()->rrElements)
            all = all && o->activeSelf();
        return all;
    }
    // Not the negation of touchControlsShown: with some controls on and some off, both return
    // false.
    bool touchControlsHidden() const {
        bool none = true;
        for (auto& o : menu()->optRRGroup)
            none = none && !o->activeSelf();
        for (auto& o : menu()->rrElements)
            none = none && !o->activeSelf();
        return none;
    }
};

TEST_F(OptionsPanel, FirstLaunchShowsTheDefaults) {
    boot();
    menu()->prepareOptMenu();
    Labels l = labels();
    EXPECT_EQ(l.music, "ON");
    EXPECT_EQ(l.control, "Touch");
    EXPECT_EQ(l.side, "Right");
    EXPECT_EQ(l.rate, "Normal");
    EXPECT_EQ(l.ret, "Normal");
    EXPECT_TRUE(touchControlsShown());
    // The check above would pass on empty groups, so these two make sure it looked at real
    // controls.
    ASSERT_FALSE(menu()->optRRGroup.empty());
    ASSERT_FALSE(menu()->rrElements.empty());
    EXPECT_TRUE(menu()->object()->get<tr::AudioSource>()->isPlaying());
}

// Each row sets the start value, applies one step and expects the sum clamped: rates run from 1 to
// 3, the side from 1 to 2, the control type from 0 to 1. For example, rate 1 with step 5 gives 6,
// stored as 3 and shown as "High".
TEST_F(OptionsPanel, StepsClampStoreAndRelabel) {
    struct Case {
        const char* op;
        int start;
        int step;
        int value;       // after the step
        const char* key; // preference key written
        const char* label;
    } cases[] = {
        {"setSteerRate", 3, 1, 3, "optSteerRate", "High"},
        {"setSteerRate", 2, -1, 1, "optSteerRate", "Low"},
        {"setSteerRate", 1, -1, 1, "optSteerRate", "Low"},
        {"setSteerRate", 1, 5, 3, "optSteerRate", "High"},
        {"setReturnRate", 2, 1, 3, "optSteerReturn", "Fast"},
        {"setReturnRate", 2, -1, 1, "optSteerReturn", "Slow"},
        {"setReturnRate", 3, 1, 3, "optSteerReturn", "Fast"},
        {"setSteerPos", 1, 1, 2, "optSteerPos", "Left"},
        {"setSteerPos", 2, 1, 2, "optSteerPos", "Left"},
        {"setSteerPos", 1, -1, 1, "optSteerPos", "Right"},
        {"setControlType", 0, 1, 1, "optControlType", "Tilt"},
        {"setControlType", 1, 1, 1, "optControlType", "Tilt"},
        {"setControlType", 0, -1, 0, "optControlType", "Touch"},
        // Out of range as loaded: the step clamps it into range.
        {"setSteerRate", 9, 0, 3, "optSteerRate", "High"},
        {"setReturnRate", -4, 0, 1, "optSteerReturn", "Slow"},
    };
    boot();
    MainMenu* m = menu();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " from " + std::to_string(c.start) + " by " +
                     std::to_string(c.step));
        // The last branch takes any other name as setControlType, here and in the two chains
        // below, so a new operation needs a branch in all three.
        int32_t* field = std::string(c.op) == "setSteerRate"    ? &data().optSteerRate
                         : std::string(c.op) == "setReturnRate" ? &data().optSteerReturn
                         : std::string(c.op) == "setSteerPos"   ? &data().optSteerPos
                                                                : &data().optControlType;
        *field = c.start;
        prefs().setInt(c.key, -99); // so that a write of an unchanged value shows
        std::string op = c.op;
        if (op == "setSteerRate")
            m->setSteerRate(c.step);
        else if (op == "setReturnRate")
            m->setReturnRate(c.step);
        else if (op == "setSteerPos")
            m->setSteerPos(c.step);
        else
            m->setControlType(c.step);
        EXPECT_EQ(*field, c.value);
        EXPECT_EQ(prefs().getInt(c.key), c.value);
        Labels l = labels();
        std::string shown = op == "setSteerRate"    ? l.rate
                            : op == "setReturnRate" ? l.ret
                            : op == "setSteerPos"   ? l.side
                                                    : l.control;
        EXPECT_EQ(shown, c.label);
        data().optControlType = 0; // later rows keep touch control
        data().optSteerRate = 2;
    }
}

TEST_F(OptionsPanel, TiltHidesTheTouchOnlyControlsAndTouchBringsThemBack) {
    boot();
    menu()->prepareOptMenu();
    // prepareOptMenu is not called again after either step, so setControlType itself has to switch
    // the controls.
    menu()->setControlType(1);
    EXPECT_EQ(labels().control, "Tilt");
    EXPECT_TRUE(touchControlsHidden());
    menu()->setControlType(-1);
    EXPECT_EQ(labels().control, "Touch");
    EXPECT_TRUE(touchControlsShown());
}

// The values go straight into DATA, past the clamping of the set methods. The label is not that of
// the nearest valid value: rate 0 shows "High", though a step clamped at the lower end gives 1,
// "Low".
TEST_F(OptionsPanel, StoredValuesOutOfRangeShowTheLastLabel) {
    boot();
    data().optSteerPos = 5;
    data().optSteerRate = 0;
    data().optSteerReturn = 7;
    data().optControlType = 3;
    menu()->prepareOptMenu();
    Labels l = labels();
    EXPECT_EQ(l.side, "Right");
    EXPECT_EQ(l.rate, "High");
    EXPECT_EQ(l.ret, "Fast");
    EXPECT_EQ(l.control, "Tilt");
    EXPECT_TRUE(touchControlsHidden());
}

TEST_F(OptionsPanel, MusicOffIsStoredAndSurvivesARestart) {
    boot();
    menu()->prepareOptMenu();
    tr::AudioSource* music = menu()->object()->get<tr::AudioSource>();
    ASSERT_TRUE(music->isPlaying());
    // setMusic relabels the music only.
    menu()->txtSteerRate->setText("untouched");
    menu()->setMusic();
    EXPECT_FALSE(data().optMusicOn);
    EXPECT_FALSE(music->isPlaying());
    // The stored integer is inverted: 1 means music off and 0 means on.
    EXPECT_EQ(prefs().getInt("optMusicOn"), 1);
    EXPECT_EQ(labels().music, "OFF");
    EXPECT_EQ(labels().rate, "untouched");
    quit();

    // This boot destroys the first engine, so the music pointer must not be used from here on; the
    // source is looked up again.
    boot();
    EXPECT_FALSE(data().optMusicOn);
    // Checked before prepareOptMenu, so the silence comes from starting the menu and not from
    // opening the options.
    EXPECT_FALSE(menu()->object()->get<tr::AudioSource>()->isPlaying());
    menu()->prepareOptMenu();
    EXPECT_EQ(labels().music, "OFF");

    menu()->setMusic();
    EXPECT_TRUE(data().optMusicOn);
    EXPECT_TRUE(menu()->object()->get<tr::AudioSource>()->isPlaying());
    EXPECT_EQ(prefs().getInt("optMusicOn"), 0);
    EXPECT_EQ(labels().music, "ON");
}

// Each step leaves the default (rate 2 to 3, return 2 to 1, side 1 to 2, control 0 to 1), so a run
// that fell back to defaults would fail every check.
TEST_F(OptionsPanel, ChangedOptionsAreThereInTheNextRun) {
    boot();
    menu()->setSteerRate(1);
    menu()->setReturnRate(-1);
    menu()->setSteerPos(1);
    menu()->setControlType(1);
    quit();
    boot();
    EXPECT_EQ(data().optSteerRate, 3);
    EXPECT_EQ(data().optSteerReturn, 1);
    EXPECT_EQ(data().optSteerPos, 2);
    EXPECT_EQ(data().optControlType, 1);
    menu()->prepareOptMenu();
    Labels l = labels();
    EXPECT_EQ(l.rate, "High");
    EXPECT_EQ(l.ret, "Slow");
    EXPECT_EQ(l.side, "Left");
    EXPECT_EQ(l.control, "Tilt");
}

} // namespace
} // namespace menutest
