// platform/testing/TempHome.h — gives a test its own app home and configuration folder, so no
// test sees another's files or the user's real ones. Header-only; for tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/foundation/NSUserDefaults.h"

class TempHome {
 public:
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "skanvo-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    saveAndSet("SKANVO_HOME", (root_ / "home").string());
    saveAndSet("XDG_CONFIG_HOME", (root_ / "config").string());
    NSUserDefaults::resetStandardUserDefaults();
  }
  ~TempHome() {
    NSUserDefaults::resetStandardUserDefaults();
    restore("SKANVO_HOME", savedHome_);
    restore("XDG_CONFIG_HOME", savedConfig_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  // The app home ($SKANVO_HOME) of this test.
  std::filesystem::path home() const { return root_ / "home"; }
  // A scratch folder beside the home, outside it.
  std::filesystem::path scratch() const {
    auto dir = root_ / "scratch";
    std::filesystem::create_directories(dir);
    return dir;
  }

 private:
  void saveAndSet(const char* name, const std::string& value) {
    const char* old = ::getenv(name);
    (std::string(name) == "SKANVO_HOME" ? savedHome_ : savedConfig_) =
        old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv(name, value.c_str(), 1);
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }

  std::filesystem::path root_;
  std::optional<std::string> savedHome_;
  std::optional<std::string> savedConfig_;
};
