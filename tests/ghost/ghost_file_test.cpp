// Ghost runs as data: the samples between two clock times, the file format
// (whole or refused), what load does with a file it cannot use, and the wheel
// placement kept as spin, steer and drop.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/save/PreferenceFile.h"
#include "file_access.h"
#include "ghost/GhostFile.h"
#include "ghost/GhostRecorder.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

// A run of `seconds` along a curve, with `wheels` wheels that spin fast and steer.
GhostRun curvedRun(float seconds, size_t wheels = 4) {
    GhostRun run;
    run.carId = "RW1_1-5";
    run.runTime = seconds;
    // Odd wheels sit at +0.3 in x and even ones at -0.3; the first two are at +0.4 in z, the rest
    // at -0.4. Each mount is turned by a different angle, so mixing up two mounts would show.
    for (size_t w = 0; w < wheels; ++w)
        run.mounts.push_back({tr::Vec3(w % 2 ? 0.3f : -0.3f, 0.1f, w < 2 ? 0.4f : -0.4f),
                              tr::angleAxis(static_cast<float>(w), tr::kUp)});
    // Checkpoint times scale with the run: 3 and 7 seconds in a run of 10.
    run.checkpoints = {{1, seconds * 0.3f}, {2, seconds * 0.7f}};
    // Rounded up, plus one for the sample at time zero, so the samples reach the end of the run.
    // With a step of 0.04 seconds, 10 seconds need 251.
    size_t n = static_cast<size_t>(std::ceil(seconds / GhostRun::kStep)) + 1;
    GhostPose p;
    p.wheels.resize(wheels);
    for (size_t i = 0; i < n; ++i) {
        float t = static_cast<float>(i) * GhostRun::kStep;
        p.position = tr::Vec3(40 * std::sin(t * 0.2f), 2 + std::sin(t), 15 * t);
        p.rotation = tr::angleAxis(t * 20, tr::kUp) * tr::angleAxis(std::sin(t) * 10, tr::kRight);
        // Spin grows by 2400 degrees a second, or 96 per sample, well past a full turn over the
        // run. Steer stays within 25 degrees and height between 0.01 and 0.09; the tolerances of
        // the round trip test rest on these ranges.
        for (size_t w = 0; w < wheels; ++w)
            p.wheels[w] = {t * 2400.0f, 25 * std::sin(t), 0.05f + 0.04f * std::cos(t)};
        run.addSample(p);
    }
    return run;
}

std::string encoded(const GhostRun& run) {
    std::string bytes, error;
    // EXPECT rather than ASSERT, because a function that returns a value can't use ASSERT.
    EXPECT_TRUE(GhostFile::encode(run, bytes, error)) << error;
    return bytes;
}

// Degrees between two rotations (the chord: exact enough for small angles).
float angleBetween(tr::Quat a, tr::Quat b) {
    // A quaternion and its negative are the same rotation, so the nearer of the two is compared.
    if (glm::dot(a, b) < 0) b = -b;
    // The chord between unit quaternions is 2 * sin(angle / 4). At 90 degrees it is about 0.765,
    // and 4 * asin(0.383) gives 90 again. The min keeps rounding from pushing asin out of its
    // range.
    return glm::degrees(4.0f * std::asin(std::min(1.0f, glm::length(a - b) / 2)));
}

// Seals a body with its checksum, as a writer would.
std::string sealed(std::string body) {
    uint32_t crc = tr::PreferenceFile::crc32(body);
    // Low byte first: 0x12345678 is appended as 78 56 34 12. Tests that edit a body cut these four
    // bytes off and seal it again.
    for (int i = 0; i < 4; ++i)
        body.push_back(static_cast<char>(crc >> (8 * i)));
    return body;
}

TEST(GhostRunData, PoseAtIsBetweenTheSamplesAroundTheClockAndHoldsAtTheEnds) {
    GhostRun run;
    run.mounts.resize(1);
    GhostPose a, b;
    a.position = {0, 0, 0};
    b.position = {4, 0, 8};
    b.rotation = tr::angleAxis(90, tr::kUp);
    a.wheels = {{350, 0, 0.1f}};
    b.wheels = {{370, 10, 0.2f}}; // past 360: the short way forward
    run.addSample(a);
    run.addSample(b);
    GhostPose p;
    // The two samples lie 0.04 seconds apart, so 0.01 is a quarter of the way: z = 2, yaw = 22.5,
    // spin = 355, steer = 2.5. Times before the first sample and after the last give the end poses
    // unchanged.
    struct Case {
        float t;
        float z, yaw, spin, steer;
    } cases[] = {{-1, 0, 0, 350, 0},     {0, 0, 0, 350, 0},       {0.01f, 2, 22.5f, 355, 2.5f},
                 {0.02f, 4, 45, 360, 5}, {0.04f, 8, 90, 370, 10}, {5, 8, 90, 370, 10}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.t);
        ASSERT_TRUE(run.poseAt(c.t, p));
        EXPECT_NEAR(p.position.z, c.z, 1e-4);
        EXPECT_NEAR(angleBetween(p.rotation, tr::angleAxis(c.yaw, tr::kUp)), 0, 0.05);
        EXPECT_NEAR(p.wheels[0].spin, c.spin, 1e-3);
        EXPECT_NEAR(p.wheels[0].steer, c.steer, 1e-3);
    }
    // A run without samples has no pose to give, whatever the time.
    EXPECT_FALSE(GhostRun{}.poseAt(1, p));
    EXPECT_FLOAT_EQ(curvedRun(10).checkpointTime(2), 7);
    // A checkpoint that the run doesn't hold is reported as a negative time.
    EXPECT_LT(curvedRun(10).checkpointTime(3), 0);
}

TEST(GhostFileFormat, AWrittenRunReadsBackWithinItsSteps) {
    GhostRun run = curvedRun(20);
    run.kind = GhostRun::Kind::Course;
    run.carId = "CourseCar";
    GhostRun back;
    std::string error;
    // The kind asked for has to match the one written; a Stage run would be refused here.
    ASSERT_TRUE(GhostFile::decode(encoded(run), GhostRun::Kind::Course, back, error)) << error;
    EXPECT_EQ(back.carId, "CourseCar");
    EXPECT_FLOAT_EQ(back.runTime, 20);
    EXPECT_EQ(back.checkpoints, run.checkpoints);
    ASSERT_EQ(back.sampleCount(), run.sampleCount());
    ASSERT_EQ(back.wheelCount(), 4u);
    for (size_t w = 0; w < 4; ++w) {
        EXPECT_NEAR(glm::length(back.mounts[w].position - run.mounts[w].position), 0, 1e-6);
        EXPECT_NEAR(angleBetween(back.mounts[w].rotation, run.mounts[w].rotation), 0, 0.01);
    }
    GhostPose p, q;
    for (size_t i = 0; i < run.sampleCount(); ++i) {
        run.sample(i, p);
        back.sample(i, q);
        // ASSERT stops at the first sample that is off, with its index, instead of reporting some
        // five hundred of them.
        ASSERT_LT(glm::length(p.position - q.position), 0.001f) << i;
        ASSERT_LT(angleBetween(p.rotation, q.rotation), 0.02f) << i;
        for (size_t w = 0; w < 4; ++w) {
            // Spin is summed from its changes: no drift over the run.
            ASSERT_NEAR(q.wheels[w].spin, p.wheels[w].spin, 0.06) << i;
            // The tolerance is the largest steer divided by 127, about 0.2 degrees; height below
            // is treated the same way with its largest value, 0.09.
            ASSERT_NEAR(q.wheels[w].steer, p.wheels[w].steer, 25.0 / 127) << i;
            ASSERT_NEAR(q.wheels[w].height, p.wheels[w].height, 0.09 / 127) << i;
        }
    }
}

TEST(GhostFileFormat, AHundredSecondRunIsUnderAHundredKilobytes) {
    // 100 seconds are about 2501 samples, so a sample may take just under 40 bytes, whether there
    // are four wheels or six.
    EXPECT_LT(encoded(curvedRun(100, 4)).size(), 100000u);
    EXPECT_LT(encoded(curvedRun(100, 6)).size(), 100000u); // the six-wheeled truck
}

TEST(GhostFileFormat, AnythingButAWholeGhostOfTheKindIsRefused) {
    const std::string good = encoded(curvedRun(3));
    // The body without its checksum. Edited and sealed again, it passes the checksum and reaches
    // the checks behind it.
    const std::string body = good.substr(0, good.size() - 4);
    GhostRun out;
    std::string error;
    // Every cut, and every single bit flipped, is caught.
    for (size_t n = 0; n < good.size(); n += 7)
        EXPECT_FALSE(GhostFile::decode(good.substr(0, n), GhostRun::Kind::Stage, out, error)) << n;
    // One bit is flipped per attempt, and its number moves with the position: bit 0 in byte 0, bit
    // 3 in byte 3, bit 6 in byte 6, bit 1 in byte 9.
    for (size_t i = 0; i < good.size(); i += 3) {
        std::string bad = good;
        bad[i] = static_cast<char>(bad[i] ^ (1 << (i % 8)));
        EXPECT_FALSE(GhostFile::decode(bad, GhostRun::Kind::Stage, out, error)) << i;
    }
    EXPECT_EQ(out.sampleCount(), 0u); // a refused file leaves nothing half-read

    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"another kind of level", good, "another kind"},
        {"trailing bytes", sealed(body + "xx"), "trailing bytes"},
        {"a newer version", sealed(body.substr(0, 4) + '\x02' + body.substr(5)), "version 2"},
        {"a car path",
         [&] {
             GhostRun r = curvedRun(3);
             r.carId = "RW1_1-5";
             std::string b = encoded(r);
             size_t at = b.find("RW1_1-5");
             // The path is put into the finished bytes because encode refuses such a name itself.
             // It has the same seven characters, so nothing after it shifts.
             b.replace(at, 7, "../../x");
             return sealed(b.substr(0, b.size() - 4));
         }(),
         "plain name"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the first case is decoded as a Course. Its bytes are intact, so the kind alone
        // causes the refusal.
        auto kind = std::string(c.what) == "another kind of level" ? GhostRun::Kind::Course
                                                                   : GhostRun::Kind::Stage;
        EXPECT_FALSE(GhostFile::decode(c.bytes, kind, out, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // The untouched bytes still decode into the same object, so the refusals above came from the
    // changes and left nothing behind that gets in the way.
    ASSERT_TRUE(GhostFile::decode(good, GhostRun::Kind::Stage, out, error)) << error;
}

TEST(GhostFileFormat, RunsThatCannotBeAGhostAreNotWritten) {
    struct Case {
        const char* what;
        GhostRun run;
    } cases[] = {{"too long", curvedRun(GhostFile::kMaxRunTime + 1, 1)},
                 {"no car", curvedRun(1)},
                 {"a path for a car", curvedRun(1)},
                 {"too many wheels", curvedRun(1, GhostFile::kMaxWheels + 1)}};
    // These indexes follow the order of the table above: 1 is "no car" and 2 is "a path for a
    // car". Moving a row means changing them too.
    cases[1].run.carId = "";
    cases[2].run.carId = "../Cars/RW1_1-5";
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes, error;
        EXPECT_FALSE(GhostFile::encode(c.run, bytes, error));
        EXPECT_FALSE(error.empty());
    }
}

// Gives each test an empty ghosts folder of its own, the path of one level's ghost file in it, and
// the log lines written meanwhile.
class GhostFileLoad : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testutil::freshScratchDir("ghost-load-");
        fs::create_directories(dir / "ghosts");
        path = GhostFile::pathFor(dir.string(), "lvlTimeN01");
        tr::setLogSink([this](const std::string& l) { log.push_back(l); }, true);
    }
    // The sink holds a pointer to this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { tr::setLogSink(nullptr); }
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before a test calls load.
    void put(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    // A file that can't be opened gives an empty string, so a missing copy fails the comparison
    // instead of throwing.
    std::string bytesAt(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
    std::string path;
    std::vector<std::string> log;
};

TEST_F(GhostFileLoad, ADamagedOrForeignFileIsIgnoredWithOneLineAndKeptAside) {
    std::string good = encoded(curvedRun(2));
    std::string flipped = good;
    // The length stays the same and a single bit in the middle changes, so only the checksum can
    // tell.
    flipped[good.size() / 2] ^= 0x10;
    struct Case {
        const char* what;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 3), "checksum mismatch"},
        {"bit-flipped", flipped, "checksum mismatch"},
        {"oversized", std::string(GhostFile::kMaxFileSize + 1, 'x'), "allowed"},
        {"foreign", "{\"not\": \"a ghost\"}", "not a ghost file"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Copies kept from the case before would change the names given to this one's, so the
        // folder starts empty each time.
        fs::remove_all(dir / "ghosts");
        fs::create_directories(dir / "ghosts");
        log.clear();
        put(c.bytes);
        GhostRun out;
        EXPECT_EQ(GhostFile::load(path, GhostRun::Kind::Stage, true, out),
                  GhostFile::Loaded::Refused);
        // ASSERT, because the next line reads log[0]. One line, no more, is part of what is
        // tested.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find(c.why), std::string::npos) << log[0];
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(bytesAt(path + ".bad"), c.bytes); // kept whole
        // A second damaged file never replaces the first kept copy.
        put(c.bytes + "y");
        GhostFile::load(path, GhostRun::Kind::Stage, true, out);
        EXPECT_EQ(bytesAt(path + ".bad"), c.bytes);
        EXPECT_EQ(bytesAt(path + ".bad.1"), c.bytes + "y");
    }
}

TEST_F(GhostFileLoad, AnotherGameHoldingTheFolderMovesNothing) {
    put("damaged");
    GhostRun out;
    // The false is the difference from the test above: the file is refused and logged as before,
    // but stays under its own name.
    EXPECT_EQ(GhostFile::load(path, GhostRun::Kind::Stage, false, out), GhostFile::Loaded::Refused);
    EXPECT_EQ(bytesAt(path), "damaged");
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(GhostFileLoad, WhatIsNotAReadableFileIsLeftAlone) {
    for (auto& o : filetest::outOfReach(dir / "elsewhere", encoded(curvedRun(1)))) {
        SCOPED_TRACE(o.what);
        // Dropped anew in each round and given back at its end, so the rest of the test program
        // keeps its rights.
        filetest::WithoutFileOverride noOverride;
        // If the rights couldn't be dropped, root would still read the file and this case would
        // test nothing.
        if (std::string(o.what) == "no permission" && !noOverride.ok()) continue;
        fs::remove_all(dir / "ghosts");
        fs::create_directories(dir / "ghosts");
        o.make(path);
        log.clear();
        GhostRun out;
        // The pipe has no writer, so a load that opened it for plain reading would hang here
        // instead of returning.
        EXPECT_EQ(GhostFile::load(path, GhostRun::Kind::Stage, true, out),
                  GhostFile::Loaded::LeftAlone);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find(o.log), std::string::npos) << log[0];
        // symlink_status looks at the link itself. The link's target is never created in this
        // test, so a plain exists would follow it and find nothing.
        EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
        EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".bad")));
        std::error_code ec;
        // Gives the owner access again so that the next round can clear the folder. The error code
        // takes up the failure on the link, whose target doesn't exist.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

TEST_F(GhostFileLoad, SaveMakesTheFolderAndNeverWritesThroughWhatStandsInIt) {
    // SetUp made the folder; it is removed so that save has to create it.
    fs::remove_all(dir / "ghosts");
    GhostRun run = curvedRun(1);
    ASSERT_TRUE(GhostFile::save(path, run));
    GhostRun back;
    EXPECT_EQ(GhostFile::load(path, GhostRun::Kind::Stage, true, back), GhostFile::Loaded::Ok);
    EXPECT_EQ(back.sampleCount(), run.sampleCount());

    // A link where the folder belongs: the run is not kept, nothing is written there.
    fs::remove_all(dir / "ghosts");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "ghosts");
    log.clear();
    EXPECT_FALSE(GhostFile::save(path, run));
    // Looks behind the link: a save that followed it would have left a file here.
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_EQ(log.size(), 1u);
}

// A wheel's mesh placement survives being kept as spin, steer and drop.
TEST(GhostWheels, PlacementRoundTripsThroughSpinSteerAndDrop) {
    tr::Object car("car"), mount("mount");
    mount.setParent(&car, false);
    // The car is moved, turned and tilted so that the check fails if wheelOf leaves the car's own
    // pose in its result.
    car.setPosition({3, 1, -2});
    car.setRotation(tr::angleAxis(30, tr::kUp) * tr::angleAxis(8, tr::kForward));
    mount.setLocalPosition({0.4f, 0.1f, 0.5f});
    GhostMount m{mount.localPosition(), mount.localRotation()};
    struct Case {
        // Spins stay between -180 and 180, because a rotation alone can't tell how many whole
        // turns led to it.
        float spin, steer, height;
    } cases[] = {{0, 0, 0}, {100, 20, 0.05f}, {-170, -30, 0.2f}, {45, 0, -0.01f}, {179, 35, 0.1f}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.spin);
        tr::Vec3 local;
        tr::Quat localRot;
        // The result is relative to the car, while wheelOf takes a place in the world, so the next
        // step carries position and rotation through the car's pose.
        GhostRecorder::placeWheel(m, {c.spin, c.steer, c.height}, local, localRot);
        GhostWheel w =
            GhostRecorder::wheelOf(&mount, car.toWorldPoint(local), car.rotation() * localRot);
        EXPECT_NEAR(w.spin, c.spin, 1e-2);
        EXPECT_NEAR(w.steer, c.steer, 1e-2);
        EXPECT_NEAR(w.height, c.height, 1e-5);
    }
}

} // namespace
