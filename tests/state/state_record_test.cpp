// The game-state record: options at start-up, the save file's load and save,
// and what happens to save files that cannot be read.
#include "state_fixture.h"

#include <climits>
#include <cstdio>

#include "file_access.h"

namespace {

using statetest::intPref;
namespace fs = std::filesystem;
using statetest::Bytes;
using statetest::StateTest;
using Entries = tr::PreferenceFile::Entries;

// Boots the game over data folders prepared with chosen preferences and save bytes, then checks
// the record in DATA::gd, the log and the files left on disk. A case usually seeds the folder,
// calls boot(), compares the loaded progress, and then lets a frame or quit() save it so the file
// can be read back. boot() makes a new engine, so DATA::gd has to be fetched again after it, and
// anything the start-up should read must be on disk before it. Log lines pile up across boots,
// which is why cases clear them first.
struct Options {
    bool musicOn;
    int32_t controlType, steerPos, steerRate, steerReturn;
};

class Startup : public StateTest {};

TEST_F(Startup, ReadsTheOptionsAndWritesTheDefaultsItNeeds) {
    // Expected options are listed as music, control type, steering side, rate and return. The
    // stored music flag works in reverse: absent gives true, while 1 and 5 give false. Control
    // type 7 is taken as 1 but stays 7 in the store.
    struct Case {
        const char* what;
        Entries stored;
        Options expect;
        Entries storedAfter;
    };
    // A missing or zero rate also resets the control type to 0 and writes both, so a stored type 1
    // is lost in the fourth case, while its return value 3 is kept. The steering side falls back
    // to 1 without being written: a stored 0 remains 0.
    std::vector<Case> cases{
        {"first launch",
         {},
         {true, 0, 1, 2, 2},
         {{"optSteerRate", intPref(2)},
          {"optSteerReturn", intPref(2)},
          {"optControlType", intPref(0)}}},
        {"stored options",
         {{"optSteerRate", intPref(3)},
          {"optControlType", intPref(1)},
          {"optSteerReturn", intPref(1)},
          {"optSteerPos", intPref(2)},
          {"optMusicOn", intPref(1)}},
         {false, 1, 2, 3, 1},
         {{"optSteerRate", intPref(3)},
          {"optControlType", intPref(1)},
          {"optSteerReturn", intPref(1)},
          {"optSteerPos", intPref(2)},
          {"optMusicOn", intPref(1)}}},
        {"control type 7, music flag 5",
         {{"optSteerRate", intPref(1)},
          {"optSteerReturn", intPref(3)},
          {"optControlType", intPref(7)},
          {"optMusicOn", intPref(5)}},
         {false, 1, 1, 1, 3},
         {{"optSteerRate", intPref(1)},
          {"optSteerReturn", intPref(3)},
          {"optControlType", intPref(7)},
          {"optMusicOn", intPref(5)}}},
        {"rate absent, tilt stored",
         {{"optControlType", intPref(1)}, {"optSteerReturn", intPref(3)}},
         {true, 0, 1, 2, 3},
         {{"optControlType", intPref(0)},
          {"optSteerReturn", intPref(3)},
          {"optSteerRate", intPref(2)}}},
        {"zeros count as absent",
         {{"optSteerRate", intPref(0)},
          {"optSteerReturn", intPref(0)},
          {"optSteerPos", intPref(0)}},
         {true, 0, 1, 2, 2},
         {{"optSteerRate", intPref(2)},
          {"optSteerReturn", intPref(2)},
          {"optControlType", intPref(0)},
          {"optSteerPos", intPref(0)}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The engine goes before its folder is deleted, and the preferences are seeded before the
        // next engine reads them.
        engine.reset();
        fs::remove_all(dataDir);
        fs::create_directories(dataDir);
        seedPrefs(c.stored);
        boot();
        DATA* d = DATA::gd.get();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->optMusicOn, c.expect.musicOn);
        EXPECT_EQ(d->optControlType, c.expect.controlType);
        EXPECT_EQ(d->optSteerPos, c.expect.steerPos);
        EXPECT_EQ(d->optSteerRate, c.expect.steerRate);
        EXPECT_EQ(d->optSteerReturn, c.expect.steerReturn);
        // Comparing the whole store also catches a key that should not have been written, such as
        // optSteerPos on a first launch.
        EXPECT_EQ(prefs().entries(), c.storedAfter);
        // What was written is on the disk, not only in memory.
        restart();
        // restart() loads no scene, so the start-up cannot write the defaults again and hide a
        // missing write.
        EXPECT_EQ(prefs().entries(), c.storedAfter);
    }
}

TEST_F(Startup, WithoutASaveFileLocationZeroComesFromTheStoreAndIsLogged) {
    boot();
    EXPECT_EQ(DATA::gd->lastLvlN, (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_TRUE(logged("0"));
    quit();
    EXPECT_EQ(savedProgress(), (std::vector<int32_t>{0, 0, 0, 0}));

    // quit() has just written a save file, which has to go before the store's lastLvlN can supply
    // location 0.
    fs::remove(savePath());
    seedPrefs({{"lastLvlN", intPref(5)}});
    logLines.clear();
    boot();
    EXPECT_EQ(DATA::gd->lastLvlN, (std::vector<int32_t>{5, 0, 0, 0}));
    EXPECT_TRUE(logged("5"));
    // The other fields keep their first values.
    DATA* d = DATA::gd.get();
    EXPECT_EQ(d->Version, 25);
    EXPECT_EQ(d->levelToLoad, "a");
    EXPECT_EQ(d->menuAS, 1.0f);
    EXPECT_EQ(d->menuLC, 2.0f);
    EXPECT_EQ(d->lvlCar, "");
}

class SaveFile : public StateTest {};

TEST_F(SaveFile, LoadsAndPadsTheProgressArray) {
    Bytes other; // another build: its own library name and object ids, the array first
    other.header(11).library(4,
                             "Game.Scripts, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null");
    // The array with id 12 stands ahead of the class that refers to it, so the reader must match
    // them by id and not by position. The class carries id 11, the root named in the header, and
    // library id 4.
    other.intArray(12, {2, 1, 0, 3}).saveClass(11, 4).u8(9).i32(12).u8(11);
    Bytes emptyRoot;
    emptyRoot.header(0).u8(10).u8(11);
    // lastLvlN is left unset here, which is a different stream from one with an empty array; both
    // have to load as four zeros.
    DATA::PlayerSave noArray;
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<int32_t> expect;
    };
    // Short arrays are filled with zeros up to four entries, so {3, 1} becomes {3, 1, 0, 0}. A
    // fifth entry is kept, and the values stay within the stage counts so that clamping plays no
    // part.
    std::vector<Case> cases{
        {"four entries", saveBytes({2, 0, 1, 0}), {2, 0, 1, 0}},
        {"two entries", saveBytes({3, 1}), {3, 1, 0, 0}},
        {"five entries", saveBytes({1, 2, 3, 4, 5}), {1, 2, 3, 4, 5}},
        {"empty array", saveBytes({}), {0, 0, 0, 0}},
        {"another build", other.s, {2, 1, 0, 3}},
        {"saved without an array", noArray.encode(), {0, 0, 0, 0}},
        {"empty root", emptyRoot.s, {0, 0, 0, 0}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeSave(c.bytes);
        logLines.clear();
        boot();
        EXPECT_EQ(DATA::gd->lastLvlN, c.expect);
        EXPECT_FALSE(loggedPart("Failed to deserialize"));
        EXPECT_FALSE(fs::exists(dataDir / "plrData.dat.bad"));
        // A readable file is left as it is until progress is saved.
        EXPECT_EQ(readFile(savePath()), c.bytes);
        quit();
        // The save on quitting holds the padded array, even where the file had fewer entries or
        // none.
        EXPECT_EQ(savedProgress(), c.expect);
    }
}

TEST_F(SaveFile, AnUnreadableFileIsKeptAsideAndTheGameStartsFresh) {
    std::string good = saveBytes({6, 2, 1, 0});
    Bytes wrongClass;
    wrongClass.header(1).library(2, "L");
    wrongClass.u8(5).i32(1).str("OtherSave").i32(1).str("lastLvlN").u8(7).u8(8).i32(2).u8(9).i32(3);
    wrongClass.intArray(3, {6, 2, 1, 0}).u8(11);
    // Class and member name are right, but a string stands where the array belongs.
    Bytes wrongMember;
    wrongMember.header(1).library(2, "L").saveClass(1, 2).u8(6).i32(3).str("six").u8(11);
    std::string oversized = good;
    // The search starts at 0x80 to pass the length byte of the class name, which is 15 as well.
    // From the array's first byte, one byte and a four-byte id lead to the length at offset 5,
    // lowest byte first, so offset 8 is its highest byte: 4 entries become 0x7f000004, over two
    // thousand million.
    oversized[good.find('\x0f', 0x80) + 8] = '\x7f'; // the array's length, far past the end
    Bytes noMember;
    noMember.header(1).library(2, "L");
    noMember.u8(5).i32(1).str("DATA+PlayerSave").i32(1).str("progress").u8(7).u8(8).i32(2).u8(9);
    noMember.i32(3).intArray(3, {6, 2, 1, 0}).u8(11);
    // The serialiser's own errors keep its line; a sound stream that holds
    // something else than the progress record says so.
    const std::string serialiser = "Failed to deserialize. Reason: ";
    const std::string otherRecord = "holds no progress record: ";
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason; // nullptr: a failure of the file, not of its contents
        // Points at one of the two strings above and is later compared by address. It stays null
        // when reason is null, so it may be followed only after reason has been checked.
        const std::string* line = nullptr;
    };
    std::vector<Case> cases{
        {"truncated", good.substr(0, 100), "a class name of 15 bytes is longer than the stream",
         &serialiser},
        {"oversized length", oversized, "more than the stream holds", &serialiser},
        {"wrong class", wrongClass.s, "not a DATA+PlayerSave record but a OtherSave record",
         &otherRecord},
        {"no lastLvlN member", noMember.s, "the record has no lastLvlN member", &otherRecord},
        {"wrong member type", wrongMember.s, "lastLvlN is not a one-dimensional array of Int32",
         &serialiser},
        {"garbage", "\x89PNG\r\n\x1a\n not a save file", "does not start with a stream header",
         &serialiser},
        {"empty", "", "the stream is empty", &serialiser},
        {"too large", std::string(DATA::kMaxSaveFileSize + 1, '\0'), nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A .bad file from the previous case would push this one to a numbered name, and the
        // checks below look at the plain one.
        fs::remove_all(dataDir);
        fs::create_directories(dataDir);
        writeSave(c.bytes);
        logLines.clear();
        boot();
        if (c.reason) {
            bool serialiserLine = c.line == &serialiser, found = false;
            for (auto& l : logLines) {
                size_t at = l.find(*c.line);
                // The serialiser's text has to open the log line, while the other text may follow
                // a prefix. The reason must come after it in the same line.
                found = found || (at != std::string::npos && (!serialiserLine || at == 0) &&
                                  l.find(c.reason, at) != std::string::npos);
            }
            EXPECT_TRUE(found) << (logLines.empty() ? "" : logLines.front());
            if (!serialiserLine) {
                EXPECT_FALSE(loggedPart(serialiser));
            }
        } else
            EXPECT_TRUE(loggedPart("cannot be read"));
        EXPECT_TRUE(loggedPart("kept as"));
        EXPECT_EQ(readFile(dataDir / "plrData.dat.bad"), c.bytes);
        EXPECT_EQ(DATA::gd->lastLvlN, (std::vector<int32_t>{0, 0, 0, 0}));
        EXPECT_EQ(DATA::gd->optSteerRate, 2); // start-up went on
        quit();
        EXPECT_EQ(savedProgress(), (std::vector<int32_t>{0, 0, 0, 0}));
        // Saving the fresh progress must not touch the copy set aside.
        EXPECT_EQ(readFile(dataDir / "plrData.dat.bad"), c.bytes);
    }
}

// The eleventh damaged file goes beside the ten kept before it, replacing none.
TEST_F(SaveFile, KeptCopiesOfDamagedFilesAreNeverReplaced) {
    // The plain name and the suffixes 1 to 9 make ten files, so the next free name ends in .10.
    std::vector<fs::path> kept{dataDir / "plrData.dat.bad"};
    for (int i = 1; i <= 9; ++i)
        kept.push_back(dataDir / ("plrData.dat.bad." + std::to_string(i)));
    for (size_t i = 0; i < kept.size(); ++i)
        std::ofstream(kept[i]) << "damaged " << i;
    writeSave("damaged 10");
    boot();
    EXPECT_TRUE(logged("save file kept as " + (dataDir / "plrData.dat.bad.10").string() +
                       "; progress starts afresh"));
    EXPECT_EQ(readFile(dataDir / "plrData.dat.bad.10"), "damaged 10");
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(readFile(kept[i]), "damaged " + std::to_string(i));
}

// What the game cannot reach is not damage: the file stays as it is, progress
// starts from zeros for this run only, and nothing is written over it.
TEST_F(SaveFile, AFileOutOfReachIsLeftInPlaceAndNothingIsSavedOverIt) {
    std::string good = saveBytes({6, 2, 1, 0});
    std::ofstream(root / "elsewhere", std::ios::binary) << good;
    filetest::WithoutFileOverride asPlayer;
    for (const auto& c : filetest::outOfReach(root / "elsewhere", good)) {
        SCOPED_TRACE(c.what);
        fs::path p = savePath();
        c.make(p);
        // symlink_status looks at the link itself, so a link replaced by a regular file shows up
        // as a changed type later.
        auto type = fs::symlink_status(p).type();
        logLines.clear();
        // Set up before boot() so that it covers the start: opening a named pipe for reading can
        // wait for a writer without end.
        filetest::PipeWatchdog watchdog(p, 10);
        boot();
        EXPECT_FALSE(watchdog.done()) << "the start blocked on the file";
        EXPECT_TRUE(loggedPart(c.log));
        EXPECT_TRUE(loggedPart("it is left as it is and this run saves no progress"));
        EXPECT_EQ(DATA::gd->lastLvlN, (std::vector<int32_t>{0, 0, 0, 0}));
        // Normally the next frame would write this change to disk, as the quit would; here neither
        // may.
        DATA::gd->lastLvlN[0] = 3; // a stage finished in this run
        frame();
        quit();
        EXPECT_EQ(fs::symlink_status(p).type(), type);
        EXPECT_EQ(readFile(root / "elsewhere"), good);
        EXPECT_FALSE(fs::exists(dataDir / "plrData.dat.bad"));
        engine.reset();
        // Access is restored so the bytes can be read back. Links are left out because
        // permissions() follows them and would change the target instead.
        if (!fs::is_symlink(p)) fs::permissions(p, fs::perms::owner_all);
        // Anything but a regular file compares good with itself and passes; its type was checked
        // above.
        EXPECT_EQ(fs::is_regular_file(p) ? readFile(p) : good, good);
        fs::remove_all(p);
    }
}

// The format has no checksum: a flipped bit must not lock a location for good.
TEST_F(SaveFile, ProgressOutOfRangeIsClampedOnLoad) {
    struct Case {
        std::vector<int32_t> stored, loaded;
        std::vector<std::string> logs;
    };
    // The upper limits are the stage counts 7, 2, 7 and 4. Entries past the fourth have a lower
    // limit alone, so -5 becomes 0 and 9 stays.
    const Case cases[] = {
        {{7, 2, 7, 4}, {7, 2, 7, 4}, {}},
        {{-1, 3, 0, 4},
         {0, 2, 0, 4},
         {"save file: progress -1 of location 0 is out of the range 0 to 7; taken as 0",
          "save file: progress 3 of location 1 is out of the range 0 to 2; taken as 2"}},
        {{INT32_MIN, 0, 1000, INT32_MAX, -5, 9},
         {0, 0, 7, 4, 0, 9},
         {"progress -2147483648 of location 0 is out of the range 0 to 7; taken as 0",
          "progress 1000 of location 2 is out of the range 0 to 7; taken as 7",
          "progress 2147483647 of location 3 is out of the range 0 to 4; taken as 4",
          "progress -5 of location 4 is out of the range 0 to any; taken as 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.stored));
        writeSave(saveBytes(c.stored));
        logLines.clear();
        boot();
        EXPECT_EQ(DATA::gd->lastLvlN, c.loaded);
        for (auto& l : c.logs)
            EXPECT_TRUE(loggedPart(l)) << l;
        EXPECT_EQ(readFile(savePath()), saveBytes(c.stored)); // read, not rewritten
        // Entry 1 was loaded as 2, 2 and 0, so 1 is a change in all three cases and causes a save.
        // The clamped values go out with it: {-1, 3, 0, 4} ends up on disk as {0, 1, 0, 4}.
        DATA::gd->lastLvlN[1] = 1;
        frame();
        std::vector<int32_t> expect = c.loaded;
        expect[1] = 1;
        EXPECT_EQ(readFile(savePath()), saveBytes(expect)); // the usual layout, byte for byte
        engine.reset();
    }
}

// A second game on the same data folder reads it but writes nothing there.
TEST_F(SaveFile, ASecondGameOnTheFolderSavesNothing) {
    writeSave(saveBytes({2, 0, 0, 0}));
    boot(); // this run holds the folder
    quit();
    // Read after quit(), when this run has done its saving, though its engine still exists and
    // holds the folder.
    std::string save = readFile(savePath()), prefsFile = readFile(dataDir / "prefs.dat");
    fs::path script = root / "second.txt";
    std::ofstream(script)
        << "waitscene menu 60\ndump DATA\ncall MainMenu.setSteerRate 1\ncall DATA.save\nquit\n";
    // Error output is joined in because popen reads standard output alone.
    std::string cmd = std::string(TRAILRIG_BINARY) + " --headless --seed 1 --data-dir " +
                      dataDir.string() + " --script " + script.string() + " 2>&1";
    auto run = [&] {
        FILE* p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[4096];
        // Reads to the end before pclose, so the child cannot stall on a full pipe.
        while (size_t n = fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        EXPECT_EQ(WEXITSTATUS(pclose(p)), 0) << out;
        return out;
    };
    std::string out = run();
    EXPECT_NE(out.find("is in use by another running game; this one reads it but saves nothing"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(R"("lastLvlN":[2,0,0,0])"), std::string::npos) << out; // it read the folder
    EXPECT_EQ(readFile(savePath()), save);
    EXPECT_EQ(readFile(dataDir / "prefs.dat"), prefsFile);
    // Once this run has ended, the next game owns the folder and saves.
    engine.reset();
    out = run();
    EXPECT_EQ(out.find("in use by another running game"), std::string::npos) << out;
    restart();
    // The script's setSteerRate 1 took the rate from its default 2 to 3, which shows that the last
    // run could write.
    EXPECT_EQ(prefs().getInt("optSteerRate"), 3);
}

TEST_F(SaveFile, ProgressReachesTheDiskWithoutWaitingForTheQuit) {
    boot();
    EXPECT_FALSE(fs::exists(savePath())); // nothing to save yet
    DATA::gd->lastLvlN[0] = 2;            // a stage finish opens the next stage
    // One frame is enough to write changed progress, with no call to save().
    frame();
    EXPECT_EQ(savedProgress(), (std::vector<int32_t>{2, 0, 0, 0}));
    DATA::gd->lastLvlN[3] = 1;
    engine->enterBackground(); // saved at once, before the frame ends
    EXPECT_EQ(savedProgress(), (std::vector<int32_t>{2, 0, 0, 1}));
    for (auto& e : fs::directory_iterator(dataDir)) // no temporary left behind
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

    // The run is killed here: no quit notice. The next run still opens stage 3.
    engine.reset();
    boot();
    EXPECT_EQ(DATA::gd->lastLvlN, (std::vector<int32_t>{2, 0, 0, 1}));
    nlohmann::json r = engine->report();
    EXPECT_EQ(r["data"]["lastLvlN"], (nlohmann::json{2, 0, 0, 1}));
    EXPECT_EQ(r["data"]["optSteerRate"], 2);
    EXPECT_EQ(r["data"]["levelToLoad"], "a");
    // The count is exact, so a field added to or dropped from the reported record has to be
    // reflected here.
    EXPECT_EQ(r["data"].size(), 15u);
    EXPECT_EQ(r["prefs"]["optSteerRate"]["type"], "int");
}

TEST_F(SaveFile, ARecordThatNeverLoadedNeverOverwritesTheFile) {
    std::string old = saveBytes({4, 1, 0, 0});
    writeSave(old);
    restart();
    // boot() would play frames and so run the start-up; loading the scene alone leaves the record
    // without the file's progress. Quitting at that point must not write its initial values over
    // {4, 1, 0, 0}.
    ASSERT_TRUE(engine->loadSceneNow("boot")); // created, but its start-up has not run
    engine->runQuitWork();
    EXPECT_EQ(readFile(savePath()), old);
}

} // namespace
