// Whole-file reads, atomic replacement, and keeping damaged files aside.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/save/AtomicFile.h"
#include "file_access.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using tr::AtomicFile;

// Exercises whole-file reads, replacing writes, clearing of stale temporaries and moving files
// aside, using real files in a scratch folder made for each test. The tests call AtomicFile's
// static functions and judge them by status, error text and what is then on disk. Listing the
// folder afterwards shows whether a temporary was left behind. Cases that need access to be denied
// change permission bits and also hold a filetest::WithoutFileOverride.
class AtomicFileTest : public ::testing::Test {
  protected:
    void SetUp() override { dir = testutil::freshScratchDir("trailrig-atomic-"); }
    void TearDown() override {
        // Deleting entries needs write permission on the folder, so it is given back first in case
        // a test ended while the folder was read-only.
        fs::permissions(dir, fs::perms::owner_all);
        fs::remove_all(dir);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (auto& e : fs::directory_iterator(dir))
            n.push_back(e.path().filename().string());
        // Directory iteration has no specified order; sorting lets tests compare against a fixed
        // list.
        std::sort(n.begin(), n.end());
        return n;
    }
    fs::path dir;
};

TEST_F(AtomicFileTest, WritesReplacesAndReadsWholeFiles) {
    std::string err;
    EXPECT_EQ(AtomicFile::read(path("f"), 100).status, AtomicFile::Status::Missing);
    // The length is passed because the text holds a zero byte: built from the bare literal, the
    // string would stop after "one".
    ASSERT_TRUE(AtomicFile::write(path("f"), std::string("one\0two", 7), err)) << err;
    auto r = AtomicFile::read(path("f"), 100);
    EXPECT_EQ(r.status, AtomicFile::Status::Ok);
    EXPECT_EQ(r.bytes, std::string("one\0two", 7));
    ASSERT_TRUE(AtomicFile::write(path("f"), "", err)) << err;
    EXPECT_EQ(AtomicFile::read(path("f"), 100).bytes, "");
    // Also proves that the empty write left an empty file rather than none, which the bytes alone
    // could not tell.
    EXPECT_EQ(names(), std::vector<std::string>{"f"}); // no temporary left

    // The limit is inclusive: 101 bytes are TooLarge for a limit of 100 but Ok for 101. A file
    // over the limit yields no bytes, not its first 100.
    ASSERT_TRUE(AtomicFile::write(path("f"), std::string(101, 'x'), err)) << err;
    r = AtomicFile::read(path("f"), 100);
    EXPECT_EQ(r.status, AtomicFile::Status::TooLarge);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(AtomicFile::read(path("f"), 101).status, AtomicFile::Status::Ok);

    // Stale temporaries of killed writers (of this build and of older ones) do
    // not get in the way, and the folder's owner clears them.
    std::ofstream(path("f.tmp")) << "half a file";
    std::ofstream(path("f.tmp-123-4-deadbeef")) << "half a file";
    std::ofstream(path("f.tmpfile")) << "not ours";
    ASSERT_TRUE(AtomicFile::write(path("f"), "new", err)) << err;
    EXPECT_EQ(AtomicFile::read(path("f"), 100).bytes, "new");
    // Both "f.tmp" and names starting "f.tmp-" go; "f.tmpfile" merely shares the first letters and
    // must survive.
    AtomicFile::removeStaleTemporaries(path("f"));
    EXPECT_EQ(names(), (std::vector<std::string>{"f", "f.tmpfile"}));
}

TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFile) {
    std::string err;
    ASSERT_TRUE(AtomicFile::write(path("f"), "old", err)) << err;
    {
        // Names can still be looked up, but nothing can be created, so the write fails at its
        // temporary, before "f" is touched.
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        filetest::WithoutFileOverride asPlayer;
        EXPECT_FALSE(AtomicFile::write(path("f"), "new", err));
        EXPECT_NE(err.find("cannot create " + path("f.tmp-")), std::string::npos) << err;
        fs::permissions(dir, fs::perms::owner_all);
    }
    EXPECT_EQ(AtomicFile::read(path("f"), 100).bytes, "old");
    EXPECT_EQ(names(), std::vector<std::string>{"f"});
    // Missing parent folders are not created; the write fails.
    EXPECT_FALSE(AtomicFile::write(path("no/such/folder/f"), "x", err));
}

// Only a regular file is read, at once: a pipe, a link or a folder in its place
// is reported as such and never blocks; a file out of reach is Unreadable.
TEST_F(AtomicFileTest, ReadsOnlyRegularFilesAndNeverBlocks) {
    std::string err;
    ASSERT_TRUE(AtomicFile::write(path("elsewhere"), "kept", err)) << err;
    // Nobody opens this pipe for writing, so an ordinary blocking open for reading would wait
    // forever.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
    // The target is readable and regular, so a refusal can come only from the link itself.
    fs::create_symlink(path("elsewhere"), path("link"));
    fs::create_directories(path("folder"));
    ASSERT_TRUE(AtomicFile::write(path("locked"), "secret", err)) << err;
    fs::permissions(path("locked"), fs::perms::none);
    struct Case {
        const char* name;
        AtomicFile::Status status;
        const char* error;
    };
    const Case cases[] = {
        {"pipe", AtomicFile::Status::NotRegular, "is not a regular file"},
        {"link", AtomicFile::Status::NotRegular, "is a link"},
        {"folder", AtomicFile::Status::NotRegular, "is not a regular file"},
        {"locked", AtomicFile::Status::Unreadable, "Permission denied"},
    };
    filetest::WithoutFileOverride asPlayer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs on its own thread so that a blocked read can be timed. Without launch::async the
        // call might be deferred, and wait_for would then never report ready.
        auto reading = std::async(std::launch::async, [&] {
            filetest::WithoutFileOverride alsoHere;
            return AtomicFile::read(path(c.name), 100);
        });
        if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Without this, get() below would hang. Opening the write end releases a reader
            // waiting in open, and closing it gives end of file; O_NONBLOCK keeps this open from
            // waiting in turn.
            ADD_FAILURE() << "the read blocks";
            ::close(::open(path(c.name).c_str(), O_WRONLY | O_NONBLOCK)); // lets it go
        }
        AtomicFile::ReadResult r = reading.get();
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
    EXPECT_EQ(AtomicFile::read(path("elsewhere"), 100).bytes, "kept");
}

// A link planted under a temporary's name is not written through, and two
// writers of one file never publish each other's half-written bytes.
TEST_F(AtomicFileTest, WritesGoThroughNoLinkAndNeverMeetAnotherWriter) {
    std::string err;
    ASSERT_TRUE(AtomicFile::write(path("outside"), "untouched", err)) << err;
    fs::create_symlink(path("outside"), path("f.tmp"));
    ASSERT_TRUE(AtomicFile::write(path("f"), "new", err)) << err;
    EXPECT_EQ(AtomicFile::read(path("outside"), 100).bytes, "untouched");
    // Had the planted link served as the temporary, renaming it into place would have made "f" a
    // link.
    EXPECT_FALSE(fs::is_symlink(path("f")));
    EXPECT_EQ(AtomicFile::read(path("f"), 100).bytes, "new");

    // Each text repeats one letter, so a mixed or shortened result equals neither.
    const std::string a(4000, 'a'), b(4000, 'b');
    std::atomic<int> bad{0};
    // Each writer has its own error string; the threads share just the atomic counter.
    auto writer = [&](const std::string& bytes) {
        std::string e;
        for (int i = 0; i < 60; ++i)
            if (!AtomicFile::write(path("f"), bytes, e)) ++bad;
    };
    std::thread w1(writer, a), w2(writer, b);
    // Only an Ok read with foreign bytes counts as bad. "new" is allowed because the reader may
    // run before the first replacement.
    std::thread reader([&] {
        for (int i = 0; i < 300; ++i) {
            auto r = AtomicFile::read(path("f"), 10000);
            if (r.status == AtomicFile::Status::Ok && r.bytes != a && r.bytes != b &&
                r.bytes != "new")
                ++bad;
        }
    });
    w1.join();
    w2.join();
    reader.join();
    EXPECT_EQ(bad, 0);
    std::string last = AtomicFile::read(path("f"), 10000).bytes;
    // Either writer may finish last, so both contents are right.
    EXPECT_TRUE(last == a || last == b);
}

TEST_F(AtomicFileTest, MoveAsideNeverReplacesAnEarlierKeptFile) {
    std::string err;
    // Runs kMaxKeptCopies + 1 times: the first copy becomes "save.bad", the later ones
    // "save.bad.1" up to "save.bad." plus the limit.
    for (int i = 0; i <= AtomicFile::kMaxKeptCopies; ++i) {
        std::ofstream(path("save")) << "v" << i;
        std::string kept = AtomicFile::moveAside(path("save"), ".bad", err);
        EXPECT_EQ(kept, i == 0 ? path("save.bad") : path("save.bad." + std::to_string(i))) << err;
        EXPECT_FALSE(fs::exists(path("save")));
    }
    // Every name taken: the file stays where it is.
    std::ofstream(path("save")) << "last";
    // An empty result is the sign of failure, with the reason in err.
    EXPECT_EQ(AtomicFile::moveAside(path("save"), ".bad", err), "");
    EXPECT_NE(err.find("every name for a kept copy"), std::string::npos) << err;
    EXPECT_EQ(AtomicFile::read(path("save"), 10).bytes, "last");
    EXPECT_EQ(AtomicFile::read(path("save.bad"), 10).bytes, "v0");
    EXPECT_EQ(AtomicFile::read(path("save.bad.9"), 10).bytes, "v9");
    // Copy i holds "v" and i, so a replaced copy would show the wrong number. Checking 9 and 11
    // covers one-digit and two-digit suffixes, and needs a limit of at least 11.
    EXPECT_EQ(AtomicFile::read(path("save.bad.11"), 10).bytes, "v11");
    EXPECT_EQ(AtomicFile::moveAside(path("missing"), ".bad", err), "");
    EXPECT_FALSE(err.empty());
}

} // namespace
