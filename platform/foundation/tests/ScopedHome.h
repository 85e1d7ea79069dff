// platform/foundation/tests/ScopedHome.h — points SKANVO_HOME at a fresh folder for one test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

// Changes the environment of the whole process, so tests that use it cannot run in parallel
// threads.
class ScopedHome {
 public:
  ScopedHome() {
    // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
    std::string pattern = ::testing::TempDir() + "skanvo-home-XXXXXX";
    char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    path_ = pattern;
    // Copied into a string, because setenv may invalidate the pointer from getenv.
    if (const char* old = ::getenv("SKANVO_HOME")) previous_ = old;
    ::setenv("SKANVO_HOME", path_.c_str(), 1);
  }
  ~ScopedHome() {
    if (previous_) ::setenv("SKANVO_HOME", previous_->c_str(), 1);
    else ::unsetenv("SKANVO_HOME");
    // With an error code, a failed removal does not throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> previous_;
};
