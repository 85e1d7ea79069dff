// platform/testing/TestChild.h — runs one test of this test program as a child process that a
// test kills on purpose. Header-only; for tests.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

extern char** environ;

// Starts this program again running only the test `testName`, with `variables` (NAME, value)
// added to its environment. Returns the child's id, or -1 when it could not be started.
//
// The environment is built before the fork: the parent runs other threads, and a child that
// allocated between fork and exec could wait forever on a lock one of them held. The child is
// killed with its parent, so a test that fails (or is killed) before it kills the child leaves
// no writer running on.
inline pid_t startTestChild(const std::string& testName, const std::vector<std::pair<std::string, std::string>>& variables) {
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  for (char** e = environ; *e; ++e) entries.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string filter = "--gtest_filter=" + testName;
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child != 0) return child;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(126);  // the parent ended before the line above
  ::execle("/proc/self/exe", "child", filter.c_str(), static_cast<char*>(nullptr), envp.data());
  ::_exit(127);
}
