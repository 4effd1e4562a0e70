// The command line: every flag, the engine's own and those other parts add, is
// parsed from one table and listed by --help with its help text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/Runner.h"

namespace {

// The outcome of one parse: `error` carries the text when `ok` is false, and that includes the
// help text.
struct Parsed {
    bool ok;
    std::string error;
    tr::RunOptions opt;
};

Parsed parse(std::vector<std::string> args) {
    // The program's name fills argv[0], so the tests list only the flags themselves.
    args.insert(args.begin(), "trailrig");
    // These pointers lead into the strings of `args`, so they are taken after the insert, which
    // may move the strings, and hold only while `args` lives.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    Parsed p;
    p.ok = tr::parseCommandLine(static_cast<int>(argv.size()), argv.data(), p.opt, p.error);
    return p;
}

TEST(CommandLine, HelpListsEveryFlagWithItsHelpIncludingAddedOnes) {
    // The callback's result decides whether the value is accepted: "yes" passes and "no" makes the
    // whole parse fail, as the last two checks show.
    tr::registerFlag(
        "--test-added", true, [](const std::string& v, tr::RunOptions&) { return v == "yes"; },
        "a flag added by a test");
    Parsed p = parse({"--help"});
    // Asking for help counts as a parse that did not succeed, and the usage text comes back
    // through `error`.
    ASSERT_FALSE(p.ok);
    // rfind from position 0 can match only at the very start, so this tests a prefix.
    EXPECT_EQ(p.error.rfind("usage", 0), 0u) << p.error;
    for (const char* line : {"--headless", "--script FILE", "--report FILE", "--data-dir DIR",
                             "--seed N", "--scene NAME", "--editor", "--set KEY=VALUE",
                             "--seconds S", "--check-assets", "--assets DIR", "--test-added VALUE",
                             "a flag added by a test", "with the autopilot (a developer aid)"})
        EXPECT_NE(p.error.find(line), std::string::npos) << line << "\n" << p.error;
    // The engine's own flags come before those other parts add.
    EXPECT_LT(p.error.find("--assets DIR"), p.error.find("--test-added"));

    EXPECT_TRUE(parse({"--test-added", "yes"}).ok);
    EXPECT_FALSE(parse({"--test-added", "no"}).ok);
}

TEST(CommandLine, FlagsFillTheOptionsAndBadOnesAreRefused) {
    Parsed p = parse({"--headless", "--seed", "42", "--scene", "menu", "--set", "a=b=c",
                      "--seconds", "2.5", "--data-dir", "/tmp/x"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.opt.headless);
    EXPECT_TRUE(p.opt.seeded);
    EXPECT_EQ(p.opt.seed, 42u);
    EXPECT_EQ(p.opt.scene, "menu");
    ASSERT_EQ(p.opt.settings.size(), 1u);
    // Only the first '=' splits the setting, so "a=b=c" gives the key "a" and the value "b=c".
    EXPECT_EQ(p.opt.settings[0].first, "a");
    EXPECT_EQ(p.opt.settings[0].second, "b=c");
    EXPECT_DOUBLE_EQ(p.opt.seconds, 2.5);
    EXPECT_EQ(p.opt.dataDir, "/tmp/x");

    // Each row pairs bad arguments with words the error must contain: an unknown flag, a missing
    // value, a value that is no number, and a setting without '='.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--script"}, "--script needs a value"},
        {{"--seed", "x"}, "--seed needs a whole number"},
        {{"--set", "novalue"}, "--set needs KEY=VALUE"},
    };
    for (auto& c : cases) {
        Parsed b = parse(c.args);
        EXPECT_FALSE(b.ok) << c.says;
        EXPECT_NE(b.error.find(c.says), std::string::npos) << b.error;
    }
}

} // namespace
