// `skanvo serve` as a user runs it: the program serves a scanned document, a locked copy and one
// whose name holds markup; headless Chromium loads the page; the PDF its link names is read back
// by qpdf; the locked document's archive is refused; Enter and SIGTERM stop the server and end
// the run; a port already taken ends it with a message.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "Skanvo/commands/tests/ProgramRun.h"
#include "Skanvo/core/CloudManager.h"
#include "Skanvo/sharing/tests/RawHTTPClient.h"
#include "platform/testing/TempHome.h"

namespace {

namespace fs = std::filesystem;

ProgramRun shell(const std::string& line) {
  ProgramRun run{-1, {}};
  FILE* pipe = popen((line + " 2>&1").c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

// `skanvo serve ARGS` running with its input and output on pipes.
class Serving {
 public:
  explicit Serving(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    const std::string program = skanvoProgramPath();
    std::vector<std::string> all{program, "serve"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~Serving() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
  }

  // The output until a line matches `pattern` (the first group), waiting at most `seconds`.
  std::optional<std::string> waitFor(const std::regex& pattern, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::smatch match;
    while (std::chrono::steady_clock::now() < end) {
      if (std::regex_search(text_, match, pattern)) return match[1].str();
      pollfd p{output_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n <= 0) break;
        text_.append(buffer, static_cast<size_t>(n));
      }
    }
    return std::regex_search(text_, match, pattern) ? std::optional(match[1].str()) : std::nullopt;
  }
  void type(const std::string& keys) { (void)!::write(input_, keys.data(), keys.size()); }
  void signal(int sig) { ::kill(pid_, sig); }
  // The exit status once the program ended within `seconds`; -1 otherwise.
  int wait(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        exited_ = true;
        drain();
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  const std::string& text() const { return text_; }

  // Reads what is left of the output once the program ended.
  void drain() {
    char buffer[4096];
    for (;;) {
      pollfd p{output_, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) return;
      const ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n <= 0) return;
      text_.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1, output_ = -1;
  bool exited_ = false;
  std::string text_;
};

// The page as headless Chromium builds it (its DOM, serialised), in a profile of its own; nullopt
// when Chromium cannot start at all.
std::optional<std::string> chromiumDOM(const std::string& url, const fs::path& profile) {
  fs::create_directories(profile);
  const auto run = shell("timeout 60 chromium --headless --no-sandbox --disable-gpu --no-first-run "
                         "--disable-dev-shm-usage --disable-extensions --user-data-dir='" + profile.string() +
                         "' --dump-dom '" + url + "' 2>/dev/null");
  if (run.status == 127 || run.out.find("<html") == std::string::npos) return std::nullopt;
  return run.out;
}

const std::regex kListening("Listening on http://127\\.0\\.0\\.1:([0-9]+)/");

TEST(ServeProgram, ChromiumListsEveryDocumentAndAPDFLinkGivesAWholePDF) {
  TempHome home;
  if (shell("command -v chromium").status != 0) GTEST_SKIP() << "chromium is not installed";
  const fs::path sample = fs::path(SKANVO_SOURCE_DIR) / "resources" / "samples" / "desk-page.jpg";
  auto scanned = runSkanvo("scan " + sample.string() + " " + sample.string() + " --paper-size a4");
  ASSERT_EQ(scanned.status, 0) << scanned.out;
  const fs::path documents = CloudManager::sharedManager().documentsDirectoryURL().path();
  fs::path scan;
  for (const auto& entry : fs::directory_iterator(documents))
    if (entry.path().extension() == ".skanvo") scan = entry.path();
  ASSERT_FALSE(scan.empty());
  fs::rename(scan, documents / "Receipt.skanvo");
  // A copy that came in under a name a browser must not take for markup, and a locked one.
  const std::string markup = "Ann & <img src=x onerror=alert(1)> \"Co\"";
  fs::copy(documents / "Receipt.skanvo", documents / (markup + ".skanvo"), fs::copy_options::recursive);
  fs::copy(documents / "Receipt.skanvo", documents / "Locked.skanvo", fs::copy_options::recursive);
  std::ofstream(home.scratch() / "password") << "secret\n";
  auto locked = runSkanvo("password Locked set --password-file " + (home.scratch() / "password").string());
  ASSERT_EQ(locked.status, 0) << locked.out;

  Serving serving({"--bind", "127.0.0.1", "--port", "0"});
  const auto port = serving.waitFor(kListening, 30);
  ASSERT_TRUE(port) << serving.text();
  EXPECT_NE(serving.text().find("http://"), std::string::npos) << serving.text();  // the alert's addresses
  const std::string base = "http://127.0.0.1:" + *port;

  auto dom = chromiumDOM(base + "/", home.scratch() / "chromium");
  if (!dom) GTEST_SKIP() << "chromium could not start";
  // Every document is listed under its name; the markup name is text, not an element.
  for (const std::string& name : {std::string("Receipt"), std::string("Locked"),
                                  std::string("Ann &amp; &lt;img src=x onerror=alert(1)&gt; \"Co\"")})
    EXPECT_NE(dom->find("<td class=\"name\">" + name + "</td>"), std::string::npos) << name << "\n" << *dom;
  EXPECT_EQ(dom->find("<img"), std::string::npos) << *dom;
  std::set<std::string> links;
  const std::regex href("href=\"(/[^\"]+)\"");
  // The serialised DOM escapes "&" and '"' in attributes; the browser follows the unescaped link.
  auto unescaped = [](std::string text) {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"&quot;", "\""}, {"&amp;", "&"}})
      for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    return text;
  };
  for (std::sregex_iterator it(dom->begin(), dom->end(), href), end; it != end; ++it)
    links.insert(unescaped((*it)[1].str()));
  EXPECT_EQ(links.size(), 6u) << *dom;
  ASSERT_TRUE(links.count("/Receipt.pdf")) << *dom;

  // The link the user follows: the PDF, whole, read by qpdf; the locked one's archive is refused.
  const auto pdf = raw_http::request(std::stoi(*port), "GET", "/Receipt.pdf");
  ASSERT_EQ(pdf.status, 200);
  EXPECT_NE(pdf.headers.find("Content-Type: application/pdf"), std::string::npos) << pdf.headers;
  std::ofstream(home.scratch() / "Receipt.pdf", std::ios::binary) << pdf.body;
  const auto checked = shell("qpdf --check '" + (home.scratch() / "Receipt.pdf").string() + "'");
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_EQ(shell("qpdf --show-npages '" + (home.scratch() / "Receipt.pdf").string() + "'").out, "2\n");
  for (const auto& link : links) {
    if (link.find("Locked") != std::string::npos && link.ends_with(".skv")) {
      EXPECT_EQ(raw_http::request(std::stoi(*port), "GET", link).status, 404) << link;
    }
    if (link.find("Ann") != std::string::npos && link.ends_with(".pdf")) {
      EXPECT_EQ(raw_http::request(std::stoi(*port), "GET", link).status, 200) << link;
    }
  }

  serving.type("\n");
  EXPECT_EQ(serving.wait(30), 0) << serving.text();
  EXPECT_NE(serving.text().find("the server is stopped"), std::string::npos) << serving.text();
  EXPECT_EQ(raw_http::connectTo(std::stoi(*port)), -1);  // nothing listens any more
}

TEST(ServeProgram, SigtermStopsTheServerAndATakenPortEndsWithAMessage) {
  TempHome home;
  Serving first({"--bind", "127.0.0.1", "--port", "0"});
  const auto port = first.waitFor(kListening, 30);
  ASSERT_TRUE(port) << first.text();

  const auto taken = runSkanvo("serve --bind 127.0.0.1 --port " + *port);
  EXPECT_EQ(taken.status, 1) << taken.out;
  EXPECT_NE(taken.out.find("127.0.0.1:" + *port + " is in use by another program"), std::string::npos) << taken.out;
  EXPECT_EQ(raw_http::request(std::stoi(*port), "GET", "/").status, 200);

  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(30), 0) << first.text();
  EXPECT_NE(first.text().find("the server is stopped"), std::string::npos) << first.text();

  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {"--port 70000", "--port needs a number"},
      {"--port", "--port needs a number"},
      {"--bind", "--bind needs"},
      {"--bind localhost --port 0", "not a numeric IPv4 or IPv6 address"},
      {"--bind 127.0.0.1 --port 0 now", "unknown argument 'now'"},
  };
  for (const auto& c : cases) {
    const auto run = runSkanvo("serve " + c.args);
    EXPECT_NE(run.status, 0) << c.args;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << c.args << ": " << run.out;
  }
}

}  // namespace
