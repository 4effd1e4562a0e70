// The stage timer's text: minutes from the time before the tenths are formed,
// tenths rounded half to even in single precision.
#include <gtest/gtest.h>

#include "stage/GameControl.h"

namespace {

TEST(TimerFormat, TableOfTimes) {
    struct Case {
        float time;
        const char* text;
    } cases[] = {
        {59.96f, "0:60.0"},   {9.95f, "0:10.0"}, {0.05f, "0:00.0"}, {0.15f, "0:00.2"},
        {0.25f, "0:00.2"},    {0.35f, "0:00.4"}, {3.0f, "0:03.0"},  {65.25f, "1:05.2"},
        {130.0f, "2:10.0"},   {0.0f, "0:00.0"},  {7.5f, "0:07.5"},  {12.0f, "0:12.0"},
        {600.04f, "10:00.0"},
    };
    for (auto& c : cases)
        EXPECT_EQ(GameControl::formatTime(c.time).text, c.text) << c.time;
}

TEST(TimerFormat, PartsOfTheText) {
    GameControl::TimeText t = GameControl::formatTime(65.25f);
    EXPECT_EQ(t.minutes, 1);
    EXPECT_FLOAT_EQ(t.seconds, 5.2f);
    EXPECT_EQ(t.secondsDisp, "05.2");
}

TEST(TimerFormat, PreferenceKeyOfAStageTime) {
    EXPECT_EQ(GameControl::timeKey(0, 3), "lvlTimeN03");
    EXPECT_EQ(GameControl::timeKey(2, 1), "lvlTimeN21");
    EXPECT_EQ(GameControl::timeKey(1, 12), "lvlTimeN112");
}

} // namespace
