#pragma once
// Scratch paths of the running test. ctest runs every test in its own process at
// the same time, so each test's files carry its name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testutil {

// TempDir()/<prefix><test name>; nothing is made.
inline std::string scratchPath(const std::string& prefix) {
    return ::testing::TempDir() + "/" + prefix +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// The same path as an empty folder, whatever an earlier run left there.
inline std::filesystem::path freshScratchDir(const std::string& prefix) {
    std::filesystem::path dir = scratchPath(prefix);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace testutil
