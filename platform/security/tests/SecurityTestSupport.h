// Test support: a fresh app home and configuration folder per test, and a log capture.
#pragma once

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/security/SKConfig.h"

// Points SKANVO_HOME and XDG_CONFIG_HOME at new empty folders and clears the variables the
// security code reads, so no test touches the real home or sees another test's files.
class SecurityEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "sksec-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    home_ = root_ / "home";
    config_ = root_ / "config";
    std::filesystem::create_directories(home_);
    setenv("SKANVO_HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    unsetenv("SKANVO_KEYCHAIN_KEY");
    SKConfig::reload();

    log_ = std::make_shared<std::ostringstream>();
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*log_);
    previous_ = spdlog::default_logger();
    auto logger = std::make_shared<spdlog::logger>("capture", sink);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
  }

  void TearDown() override {
    spdlog::set_default_logger(previous_);
    unsetenv("SKANVO_KEYCHAIN_KEY");
    SKConfig::reload();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  static void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::string logText() const { return log_->str(); }

  std::filesystem::path root_, home_, config_;

 private:
  std::shared_ptr<std::ostringstream> log_;
  std::shared_ptr<spdlog::logger> previous_;
};
