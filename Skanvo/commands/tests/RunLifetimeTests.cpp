// Every run of the program ends with its own exit status, never a signal, however the background
// work it started (the start-up check of the linked accounts, uploads, the page network's read)
// stands when the command is done: the commands that start such work run many times, several at
// once in one app home, against a real WebDAV server (Apache httpd with mod_dav on loopback).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Skanvo/commands/tests/ProgramRun.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/testing/ApacheDavServer.h"
#include "platform/testing/TempHome.h"

namespace {

namespace fs = std::filesystem;

// How one run ended: its exit status, or the signal that ended it.
struct Ending {
  bool exited = false;
  int code = 0;  // exit status, or signal number
};

// Runs the program with `args` in the test's home, output discarded, standard input empty.
Ending runQuietly(const std::vector<std::string>& args) {
  const pid_t child = startSkanvoQuietly(args);
  int raw = 0;
  ::waitpid(child, &raw, 0);
  if (WIFEXITED(raw)) return {true, WEXITSTATUS(raw)};
  return {false, WIFSIGNALED(raw) ? WTERMSIG(raw) : -1};
}

std::string joined(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
  return line;
}

}  // namespace

TEST(RunLifetime, CommandsThatStartBackgroundWorkEndWithTheirOwnStatus) {
  TempHome home;
  ApacheDavServer server("alice", "open sesame");
  ASSERT_TRUE(server.available()) << server.whyUnavailable();
  const fs::path passwordFile = home.scratch() / "password";
  ASSERT_TRUE(NSFileManager::writeDataAtomically(passwordFile, std::string_view("open sesame\n")).ok());
  const fs::path sample = fs::path(SKANVO_SOURCE_DIR) / "resources" / "samples" / "desk-page.jpg";

  auto link = runSkanvo("accounts link webdav --url " + server.url() + " --user alice --password-file " +
                        passwordFile.string());
  ASSERT_EQ(link.status, 0) << link.out << server.errorLog();
  auto folder = runSkanvo("accounts folder webdav alice /");
  ASSERT_EQ(folder.status, 0) << folder.out;
  ASSERT_EQ(runSkanvo("accounts set webdav alice --auto-upload on --wifi-only off").status, 0);
  auto scanned = runSkanvo("scan " + sample.string());
  ASSERT_EQ(scanned.status, 0) << scanned.out;
  auto listed = runSkanvo("list", false);
  ASSERT_EQ(listed.status, 0);
  const std::string name = listed.out.substr(0, listed.out.find_first_of(" \t\n"));
  ASSERT_FALSE(name.empty()) << listed.out;

  constexpr int kRunsEach = 50;
  // Commands whose every run must succeed; the document commands may meet one another on the same
  // document (one renames it while another adds a page) and then fail with a message, but they
  // still end by themselves.
  struct Command {
    std::vector<std::string> args;
    bool mustSucceed;
  };
  const std::vector<Command> commands = {
      {{"accounts"}, true},
      {{"accounts", "--json"}, true},
      {{"accounts", "set", "webdav", "alice", "--wifi-only", "off"}, true},
      {{"upload"}, false},
      {{"list"}, true},
      {{"rename", name, name}, false},
      {{"scan", "--into", name, sample.string()}, false},
      {{"rescan", name, "1"}, false},
  };
  std::vector<const Command*> runs;
  for (int i = 0; i < kRunsEach; ++i)
    for (const auto& command : commands) runs.push_back(&command);

  std::mutex mutex;  // guards next and failures
  std::size_t next = 0;
  std::map<std::string, std::vector<std::string>> failures;
  std::vector<std::thread> workers;
  const unsigned parallel = std::max(4u, std::thread::hardware_concurrency());
  for (unsigned w = 0; w < parallel; ++w) {
    workers.emplace_back([&] {
      for (;;) {
        const Command* command;
        {
          std::lock_guard lock(mutex);
          if (next == runs.size()) return;
          command = runs[next++];
        }
        Ending ending = runQuietly(command->args);
        std::string problem;
        if (!ending.exited) problem = std::string("signal ") + strsignal(ending.code);
        else if (ending.code == 127) problem = "the program could not be started";
        else if (command->mustSucceed && ending.code != 0) problem = "exit status " + std::to_string(ending.code);
        if (!problem.empty()) {
          std::lock_guard lock(mutex);
          failures[joined(command->args)].push_back(problem);
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  for (const auto& [command, problems] : failures) {
    ADD_FAILURE() << "skanvo " << command << ": " << problems.size() << " of " << kRunsEach
                  << " runs ended badly, first: " << problems.front();
  }

  // The account is as the last change left it, and no run marked it with an error it did not have.
  auto accounts = runSkanvo("accounts", false);
  EXPECT_EQ(accounts.status, 0);
  EXPECT_NE(accounts.out.find("Wi-Fi only off"), std::string::npos) << accounts.out;
  EXPECT_EQ(accounts.out.find("error"), std::string::npos) << accounts.out;
}

// Two runs in one home change the saved accounts at the same moment, each a different account:
// each run applies its own change to the file as it is then, so neither undoes the other's.
TEST(RunLifetime, RunsChangingTwoAccountsAtOnceKeepBothChanges) {
  TempHome home;
  ApacheDavServer alice("alice", "open sesame");
  ApacheDavServer bob("bob", "sesame street");
  ASSERT_TRUE(alice.available()) << alice.whyUnavailable();
  ASSERT_TRUE(bob.available()) << bob.whyUnavailable();
  const fs::path alicePassword = home.scratch() / "alice";
  const fs::path bobPassword = home.scratch() / "bob";
  ASSERT_TRUE(NSFileManager::writeDataAtomically(alicePassword, std::string_view("open sesame\n")).ok());
  ASSERT_TRUE(NSFileManager::writeDataAtomically(bobPassword, std::string_view("sesame street\n")).ok());
  for (auto [server, user, password] : {std::tuple{&alice, "alice", alicePassword}, {&bob, "bob", bobPassword}}) {
    auto link = runSkanvo("accounts link webdav --url " + server->url() + " --user " + user + " --password-file " +
                          password.string());
    ASSERT_EQ(link.status, 0) << link.out;
  }
  auto folder = runSkanvo("accounts folder webdav bob /");
  ASSERT_EQ(folder.status, 0) << folder.out;

  constexpr int kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    const std::string wifi = round % 2 ? "on" : "off";
    const std::string upload = round % 2 ? "off" : "on";
    Ending first, second;
    std::thread a([&] { first = runQuietly({"accounts", "set", "webdav", "alice", "--wifi-only", wifi}); });
    std::thread b([&] { second = runQuietly({"accounts", "set", "webdav", "bob", "--auto-upload", upload}); });
    a.join();
    b.join();
    ASSERT_TRUE(first.exited && first.code == 0) << "round " << round;
    ASSERT_TRUE(second.exited && second.code == 0) << "round " << round;

    auto listed = runSkanvo("accounts --json", false);
    ASSERT_EQ(listed.status, 0);
    // One JSON object per account; find each account's own line.
    auto lineOf = [&](const std::string& user) {
      std::size_t at = listed.out.find("\"" + user + "\"");
      if (at == std::string::npos) return std::string();
      std::size_t begin = listed.out.rfind('{', at), end = listed.out.find('}', at);
      return listed.out.substr(begin, end - begin + 1);
    };
    const std::string aliceLine = lineOf("alice"), bobLine = lineOf("bob");
    EXPECT_NE(aliceLine.find(std::string("\"wifiOnly\":") + (wifi == "on" ? "true" : "false")), std::string::npos)
        << "round " << round << ": " << listed.out;
    EXPECT_NE(bobLine.find(std::string("\"autoUpload\":") + (upload == "on" ? "true" : "false")), std::string::npos)
        << "round " << round << ": " << listed.out;
  }
}
