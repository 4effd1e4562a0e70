// Compiled into every test binary: the environment the tests run in, set before
// main() unless the caller set it. Scratch files go under the build tree, so test
// runs of two checkouts (or two build trees) never share a data folder; no sound
// device is opened.
#include <sys/stat.h>

#include <cstdlib>

namespace {
struct TestEnvironment {
    TestEnvironment() {
        mkdir(TRAILRIG_TEST_TMPDIR, 0755); // gone since the build was configured: made again
        setenv("TEST_TMPDIR", TRAILRIG_TEST_TMPDIR, 0);
        setenv("ALSOFT_DRIVERS", "null", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
} gTestEnvironment;
} // namespace
