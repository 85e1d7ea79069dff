// The fingerprint backend against a scripted fprintd on a private bus: what it reports as
// available, how each final status of a verification is answered, that a cancel ends a check
// nobody touches, and that the reader is released on every path.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/localauthentication/FprintdBiometricBackend.h"

namespace fs = std::filesystem;

namespace {

// Starts `argv`; `quiet` sends its standard error (the bus daemon's notices) to /dev/null.
pid_t spawn(const std::vector<std::string>& argv, bool quiet = false) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (quiet) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return child;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

// Waits until `file` exists (and, for a regular file, holds something).
bool waitForFile(const fs::path& file, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    const auto status = fs::status(file, ec);
    if (fs::exists(status) && (!fs::is_regular_file(status) || fs::file_size(file, ec) > 0)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A private bus standing in for the system bus. libdbus reads the bus address once per process,
// so one bus serves every test of the program; each test starts its own scripted fprintd on it.
class PrivateBus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/skanvo-fprint-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    dir_ = pattern;
    const std::string address = "unix:path=" + (dir_ / "bus").string();
    busPid_ = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address}, true);
    waitForFile(dir_ / "bus", 10);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  }
  static void TearDownTestSuite() {
    stop(busPid_);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void SetUp() override { ASSERT_TRUE(fs::exists(dir_ / "bus")) << "dbus-daemon did not start"; }
  void TearDown() override {
    stop(fakePid_);
    fakePid_ = -1;
  }
  // Starts the scripted fprintd with enrolled `fingers` and the final `result`.
  void startFprintd(const std::string& fingers, const std::string& result) {
    stop(fakePid_);
    fs::remove(dir_ / "ready");
    fs::remove(dir_ / "log");
    // Debian's own interpreter: python3-dbus and python3-gi are installed for it.
    fakePid_ = spawn({"/usr/bin/python3", std::string(SKANVO_SOURCE_DIR) + "/platform/localauthentication/tests/fixtures/fake_fprintd.py",
                      (dir_ / "ready").string(), (dir_ / "log").string(), fingers, result});
    ASSERT_TRUE(waitForFile(dir_ / "ready", 20)) << "the scripted fprintd did not start";
  }
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_ / "log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static inline fs::path dir_;
  static inline pid_t busPid_ = -1;
  pid_t fakePid_ = -1;
  FprintdBiometricBackend backend_;
};

TEST_F(PrivateBus, WithoutServiceOrFingerNothingIsAvailable) {
  auto noService = backend_.availability();
  ASSERT_FALSE(noService);
  EXPECT_EQ(noService.error().code, LAErrorBiometryNotAvailable);

  startFprintd("", "verify-match");
  auto noFinger = backend_.availability();
  ASSERT_FALSE(noFinger);
  EXPECT_EQ(noFinger.error().code, LAErrorBiometryNotEnrolled);
}

TEST_F(PrivateBus, EachFinalStatusIsAnsweredAndTheReaderReleased) {
  struct Case {
    const char* result;
    std::optional<long> error;  // nullopt: success
  } cases[] = {
      {"verify-match", std::nullopt},
      {"verify-no-match", LAErrorAuthenticationFailed},
      {"verify-disconnected", LAErrorSystemCancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    startFprintd("right-index-finger", c.result);
    auto available = backend_.availability();
    ASSERT_TRUE(available) << available.error().message;
    EXPECT_EQ(*available, LABiometryTypeTouchID);
    auto checked = backend_.verify("Please authenticate to proceed", [] { return false; });
    EXPECT_EQ(checked.ok(), !c.error.has_value());
    if (c.error && !checked) {
      EXPECT_EQ(checked.error().code, *c.error);
    }
    auto log = calls();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
              (std::vector<std::string>{"Claim", "VerifyStart", "VerifyStop", "Release"}));
  }
}

TEST_F(PrivateBus, ACancelEndsACheckNobodyTouches) {
  startFprintd("right-index-finger", "never");
  std::atomic<bool> cancelled{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancelled = true;
  });
  const auto start = std::chrono::steady_clock::now();
  auto checked = backend_.verify("Please authenticate to proceed", [&] { return cancelled.load(); });
  canceller.join();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().code, LAErrorSystemCancel);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  auto log = calls();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.back(), "Release");
}

// The context answers on a worker, exactly once, and an invalidated one at once.
TEST_F(PrivateBus, TheContextRepliesOnceOffTheCallingThread) {
  startFprintd("right-index-finger", "verify-match");
  LAContext::installBackend(std::make_shared<FprintdBiometricBackend>());
  auto context = LAContext::create();
  NSError error;
  ASSERT_TRUE(context->canEvaluatePolicyError(LAPolicyDeviceOwnerAuthenticationWithBiometrics, &error)) << error.message;
  EXPECT_EQ(context->biometryType(), LABiometryTypeTouchID);
  std::atomic<int> replies{0};
  std::atomic<bool> succeeded{false};
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> onCaller{false};
  context->evaluatePolicyLocalizedReasonReply(LAPolicyDeviceOwnerAuthenticationWithBiometrics, "reason",
                                              [&](bool ok, const std::optional<NSError>&) {
                                                onCaller = std::this_thread::get_id() == caller;
                                                succeeded = ok;
                                                ++replies;
                                              });
  for (int i = 0; i < 500 && replies == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(replies, 1);
  EXPECT_TRUE(succeeded);
  EXPECT_FALSE(onCaller);

  context->invalidate();
  std::atomic<long> code{0};
  context->evaluatePolicyLocalizedReasonReply(LAPolicyDeviceOwnerAuthenticationWithBiometrics, "reason",
                                              [&](bool, const std::optional<NSError>& e) { code = e ? e->code : 1; });
  for (int i = 0; i < 500 && code == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(code, LAErrorSystemCancel);
  LAContext::installBackend(nullptr);
}

}  // namespace
