// Skanvo/commands/tests/ProgramRun.h — runs the built program as a user would from a shell, in the
// app home the test's environment names.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct ProgramRun {
  int status;       // the exit status; -1 when the program did not exit by itself
  std::string out;  // standard output, with standard error folded in unless asked otherwise
};

// The program under test: this build's bin/skanvo, or the one $SKANVO_TEST_PROGRAM names (to
// measure another build with the same tests).
inline std::string skanvoProgramPath() {
  const char* other = std::getenv("SKANVO_TEST_PROGRAM");
  return other && *other ? other : std::string(SKANVO_BINARY_DIR) + "/bin/skanvo";
}

// Runs `bin/skanvo arguments` (a shell line: quote names with spaces). Without a controlling
// terminal and with standard input empty, so a password prompt never waits on the developer's
// terminal. `withStderr` false drops standard error (for output a script would parse).
inline ProgramRun runSkanvo(const std::string& arguments, bool withStderr = true) {
  std::string line = "setsid -w " + skanvoProgramPath() + " " + arguments +
                     (withStderr ? " 2>&1" : " 2>/dev/null") + " </dev/null";
  ProgramRun run{-1, {}};
  FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
  int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

// Starts the program with `args` in a session of its own, standard input, output and error on
// /dev/null, and returns its process id without waiting (for a test that kills it or waits).
inline pid_t startSkanvoQuietly(const std::vector<std::string>& args) {
  const std::string program = skanvoProgramPath();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return child;
}
