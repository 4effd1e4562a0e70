// A run killed at any moment while it saves leaves a save file and a
// preference file that the next run reads whole.
#include "state_fixture.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using statetest::StateTest;

class KillDuringSave : public StateTest {
  protected:
    // Write k: the locations' entries as far as they go (a load clamps them to
    // their stage counts) and k whole in a fifth entry, which belongs to no location.
    static std::vector<int32_t> progress(int32_t k) {
        return {std::min(k, 7), std::min(k, 2), std::min(k, 7), std::min(k, 4), k};
    }
    // The child: boots, then saves rising progress and a preference in a loop
    // until it is killed. Reports on `ready` once its start-up is done.
    [[noreturn]] void saveForever(int ready) {
        restart();
        if (!engine->loadSceneNow("recordOnly")) {
            for (auto& l : logLines)
                std::fprintf(stderr, "child: %s\n", l.c_str());
            _exit(3);
        }
        frame();
        if (!DATA::gd || DATA::gd->lastLvlN.size() < 4) _exit(4);
        int32_t k = DATA::gd->lastLvlN.size() > 4 ? DATA::gd->lastLvlN[4] : 0;
        // Catch the preference up with the save file, so each pair of writes
        // below leaves the two at most one apart.
        prefs().setInt("k", k);
        if (::write(ready, "r", 1) != 1) _exit(5);
        while (true) {
            ++k;
            DATA::gd->lastLvlN = progress(k);
            DATA::gd->save();
            prefs().setInt("k", k);
            if (::write(ready, "w", 1) != 1) _exit(6);
        }
    }
};

TEST_F(KillDuringSave, LeavesFilesTheNextRunReadsWhole) {
    addScene("recordOnly", R"({"objects": [{"name": "DATA", "components": [{"type": "DATA"}]}]})");
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> wholeWrites(1, 3);
    std::uniform_int_distribution<int> delayUs(0, 2000);
    int32_t last = 0;
    const int rounds = 40;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            saveForever(fds[1]);
        }
        ::close(fds[1]);
        // Whatever ends this round, the child does not outlive it.
        struct Reaper {
            pid_t pid;
            int fd;
            ~Reaper() {
                if (pid > 0) { // not reaped yet
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, nullptr, 0);
                }
                ::close(fd);
            }
        } reaper{pid, fds[0]};
        char c = 0;
        if (::read(fds[0], &c, 1) != 1) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            reaper.pid = 0;
            FAIL() << "the child failed before saving: exit status " << WEXITSTATUS(status);
        }
        // Let a few writes finish, then kill at a random moment of the ones after.
        for (int n = wholeWrites(rng); n > 0; --n)
            ASSERT_EQ(::read(fds[0], &c, 1), 1);
        ::usleep(static_cast<useconds_t>(delayUs(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        reaper.pid = 0;
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << status;

        // The save file holds one whole write, never less than before.
        std::vector<int32_t> saved = savedProgress();
        ASSERT_EQ(saved.size(), 5u);
        EXPECT_EQ(saved, progress(saved[4]));
        EXPECT_GE(saved[4], last);
        last = saved[4];

        // The preference file decodes whole, one write behind the save file at most.
        tr::PreferenceFile::Entries prefs;
        std::string err;
        ASSERT_TRUE(tr::PreferenceFile::decode(readFile(dataDir / "prefs.dat"), prefs, err)) << err;
        int32_t k = prefs.count("k") ? prefs.at("k").i : 0;
        EXPECT_TRUE(k == last || k == last - 1) << k << " vs " << last;
    }
    for (auto& e : fs::directory_iterator(dataDir))
        EXPECT_EQ(e.path().string().find(".bad"), std::string::npos) << e.path();
    EXPECT_GE(last, rounds); // every round finished at least one write before its kill

    boot();
    EXPECT_EQ(DATA::gd->lastLvlN, progress(last));
    EXPECT_FALSE(loggedPart("Failed to deserialize"));
}

} // namespace
