// Whole-file reads, atomic replacement, and keeping damaged files aside.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/save/AtomicFile.h"

namespace {

namespace fs = std::filesystem;
using tr::AtomicFile;

class AtomicFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) /
              ("trailrig-atomic-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

TEST_F(AtomicFileTest, WritesReplacesAndReadsWholeFiles) {
    std::string err;
    EXPECT_EQ(AtomicFile::read(path("f"), 100).status, AtomicFile::Status::Missing);
    ASSERT_TRUE(AtomicFile::write(path("f"), std::string("one\0two", 7), err)) << err;
    auto r = AtomicFile::read(path("f"), 100);
    EXPECT_EQ(r.status, AtomicFile::Status::Ok);
    EXPECT_EQ(r.bytes, std::string("one\0two", 7));
    ASSERT_TRUE(AtomicFile::write(path("f"), "", err)) << err;
    EXPECT_EQ(AtomicFile::read(path("f"), 100).bytes, "");
    EXPECT_FALSE(fs::exists(path("f.tmp")));

    ASSERT_TRUE(AtomicFile::write(path("f"), std::string(101, 'x'), err)) << err;
    r = AtomicFile::read(path("f"), 100);
    EXPECT_EQ(r.status, AtomicFile::Status::TooLarge);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(AtomicFile::read(path("f"), 101).status, AtomicFile::Status::Ok);

    // A stale temporary file of a killed writer does not get in the way.
    std::ofstream(path("f.tmp")) << "half a file";
    ASSERT_TRUE(AtomicFile::write(path("f"), "new", err)) << err;
    EXPECT_EQ(AtomicFile::read(path("f"), 100).bytes, "new");
}

TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFile) {
    std::string err;
    ASSERT_TRUE(AtomicFile::write(path("f"), "old", err)) << err;
    fs::create_directories(path("f.tmp"));
    EXPECT_FALSE(AtomicFile::write(path("f"), "new", err));
    EXPECT_NE(err.find("f.tmp"), std::string::npos) << err;
    EXPECT_EQ(AtomicFile::read(path("f"), 100).bytes, "old");
    EXPECT_FALSE(AtomicFile::write(path("no/such/folder/f"), "x", err));
    auto r = AtomicFile::read(path(""), 100); // the folder itself
    EXPECT_EQ(r.status, AtomicFile::Status::Failed);
    EXPECT_FALSE(r.error.empty());
}

TEST_F(AtomicFileTest, MoveAsideNeverReplacesAnEarlierKeptFile) {
    std::string err;
    for (int i = 0; i < 12; ++i) {
        std::ofstream(path("save")) << "v" << i;
        std::string kept = AtomicFile::moveAside(path("save"), ".bad", err);
        std::string expect =
            i == 0 ? path("save.bad") : path("save.bad." + std::to_string(std::min(i, 9)));
        EXPECT_EQ(kept, expect) << err;
        EXPECT_FALSE(fs::exists(path("save")));
    }
    EXPECT_EQ(AtomicFile::read(path("save.bad"), 10).bytes, "v0");
    EXPECT_EQ(AtomicFile::read(path("save.bad.8"), 10).bytes, "v8");
    EXPECT_EQ(AtomicFile::read(path("save.bad.9"), 10).bytes,
              "v11"); // only the last name is reused
    EXPECT_EQ(AtomicFile::moveAside(path("missing"), ".bad", err), "");
    EXPECT_FALSE(err.empty());
}

} // namespace
