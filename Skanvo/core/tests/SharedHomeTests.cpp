// Several runs of the program in one app home, and runs that end by a kill: each run's scratch
// work must survive the others' starts, and what a killed run left must go at the next start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Skanvo/core/CloudManager.h"
#include "Skanvo/core/SVAppDelegate.h"
#include "Skanvo/core/tests/ZipFixture.h"
#include "platform/document/NSFileWrapper.h"
#include "platform/foundation/AppHome.h"
#include "platform/graphics/Bitmap.h"
#include "platform/imageio/ImageIO.h"
#include "platform/testing/TempHome.h"
#include "platform/testing/TestChild.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

fs::path program() { return fs::path(SKANVO_BINARY_DIR) / "bin" / "skanvo"; }

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One run of the program with the test's home, its output kept in files beside the home.
class ProgramRun {
 public:
  ProgramRun(const TempHome& home, const std::vector<std::string>& args, const std::string& name,
      const std::vector<std::string>& extraEnvironment = {}) {
    out_ = home.scratch() / (name + ".out");
    err_ = home.scratch() / (name + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> env;
    // The program's own default decides what the terminal shows, not the test script's level.
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "SKANVO_LOG_LEVEL=", 17) != 0) env.emplace_back(*e);
    }
    env.push_back("SKANVO_URL_OPENER=/bin/false");
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv{program().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  // Waits for the run; its exit status (-1 when it did not exit by itself).
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool finished() {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return true;
    }
    return false;
  }
  int status() const { return status_; }
  std::string out() const { return readText(out_); }
  std::string err() const { return readText(err_); }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  fs::path out_, err_;
};


std::string smallJpeg() {
  auto bitmap = *Bitmap::create(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) bitmap->setPixel(x, y, SKComposeRGBA(uint32_t(x * 8), uint32_t(y * 8), 128, 255));
  auto bytes = *SKEncodeJPEG(*bitmap, 0.8);
  return std::string(bytes.begin(), bytes.end());
}

// A backup of `count` one-page documents "Doc <n>.skanvo", each an exported document in it.
void writeBackup(const fs::path& file, int count) {
  const std::string jpeg = smallJpeg();
  std::vector<std::pair<std::string, std::string>> documents;
  for (int n = 0; n < count; ++n) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    const std::string name = "Doc " + std::to_string(n);
    std::vector<std::pair<std::string, std::string>> entries;
    entries.push_back({name + ".skanvo/index.json", std::string("{\"pages\":[{\"id\":\"") + id + "\"}],\"tags\":[]}"});
    for (const char* kind : {"Enhanced", "Display", "Preview"}) {
      entries.push_back({name + ".skanvo/Images/" + kind + "/" + id + ".jpg", jpeg});
    }
    const fs::path single = file.parent_path() / (name + ".skv");
    writeZip(single, entries);
    documents.push_back({name + ".skv", fileBytes(single)});
  }
  writeZip(file, documents);
}

}  // namespace

// A scan and an import each run while other runs start in the same home again and again: the
// starts must leave the scan's and the import's scratch work alone.
TEST(SharedHome, RunsStartingBesideAScanAndAnImportLeaveTheirWorkAlone) {
  if (!fs::exists(program())) GTEST_SKIP() << "build the skanvo target first";
  TempHome home;
  const fs::path sample = fs::path(SKANVO_SOURCE_DIR) / "resources" / "samples" / "desk-page.jpg";
  const fs::path backup = home.scratch() / "All.bskv";
  writeBackup(backup, 40);

  ProgramRun scan(home, {"scan", sample.string(), sample.string(), sample.string()}, "scan");
  ProgramRun import(home, {"--open", backup.string()}, "import");
  int starts = 0;
  bool scanDone = false, importDone = false;
  while (!(scanDone && importDone)) {
    ProgramRun start(home, {}, "start-" + std::to_string(starts));
    EXPECT_EQ(start.wait(), 0) << start.err();
    ++starts;
    scanDone = scanDone || scan.finished();
    importDone = importDone || import.finished();
  }
  ASSERT_GT(starts, 0);
  EXPECT_EQ(scan.status(), 0) << scan.err();
  // Only warnings and errors reach the terminal unless asked for more.
  EXPECT_EQ(scan.err().find("[info]"), std::string::npos) << scan.err();
  EXPECT_EQ(import.status(), 0) << import.err();

  // Every document of the backup arrived whole, beside the scanned one.
  fs::path documents = home.home() / "Library" / "Documents";
  int imported = 0, scanned = 0;
  for (const auto& entry : fs::directory_iterator(documents)) {
    std::string name = entry.path().filename().string();
    ASSERT_NE(name.front(), '.') << "a hidden leftover: " << name;
    EXPECT_TRUE(fs::exists(entry.path() / "index.json")) << name;
    (name.rfind("Doc ", 0) == 0 ? imported : scanned)++;
  }
  EXPECT_EQ(imported, 40);
  EXPECT_EQ(scanned, 1);
  // All runs have ended, each taking its scratch with it; a last start leaves none either.
  ProgramRun last(home, {}, "last");
  EXPECT_EQ(last.wait(), 0) << last.err();
  auto count = [](const fs::path& folder) {
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
  };
  EXPECT_EQ(count(home.home() / "tmp"), 0) << "a run's scratch outlived it";
  EXPECT_EQ(count(home.home() / "Library" / "ScannerResults"), 0);
}

// The child of the test below: creates a package whose one image comes from a pipe no one
// writes to, so the creation stops halfway, holding its hidden staging folder, until killed.
TEST(SharedHomeCreationChild, StopsHalfwayUntilKilled) {
  const char* fifo = std::getenv("SV_CREATION_FIFO");
  if (!fifo) GTEST_SKIP() << "run by SharedHome.AKilledCreationsLeftoverGoesAtTheNextStart";
  auto root = NSFileWrapper::directoryWrapper();
  ASSERT_TRUE(root->addRegularFileWithContentsPreferredFilename(PlistData{'{', '}'}, "index.json"));
  auto image = root->fileWrapperCreatingAtPath("Images/Enhanced/page.jpg");
  ASSERT_TRUE(image);
  (*image)->setRegularFileContentsFromURL(URL::fileURLWithPath(fifo));
  fs::path documents = CloudManager::sharedManager().documentsDirectoryURL().path();
  auto written = root->writeNewItemAtURL(URL::fileURLWithPath((documents / "Killed.skanvo").string()));
  FAIL() << "the creation ended by itself: " << (written ? "written" : written.error().message);
}

TEST(SharedHome, AKilledCreationsLeftoverGoesAtTheNextStart) {
  TempHome home;
  const fs::path fifo = home.scratch() / "never-written";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  pid_t child = startTestChild("SharedHomeCreationChild.StopsHalfwayUntilKilled", {{"SV_CREATION_FIFO", fifo.string()}});
  ASSERT_GE(child, 0);
  const fs::path documents = CloudManager::sharedManager().documentsDirectoryURL().path();
  auto leftovers = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(documents)) {
      std::string name = entry.path().filename().string();
      if (name.find(".creating-") != std::string::npos) found.push_back(name);
    }
    return found;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (leftovers().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(leftovers().size(), 1u) << "the child never began its creation";
  // While the creating run lives, a start leaves its work alone.
  SVAppDelegate::runClassInitializer();
  EXPECT_EQ(leftovers().size(), 1u);

  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(leftovers().size(), 1u);
  SVAppDelegate::runClassInitializer();
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(fs::exists(documents / "Killed.skanvo"));
}

// What a new user gets wrong ends with a clear message and a non-zero status, quickly, with
// nothing written.
TEST(SkanvoProgram, RefusedInputsEndWithAMessageAndAStatus) {
  if (!fs::exists(program())) GTEST_SKIP() << "build the skanvo target first";
  TempHome home;
  const std::string sample = (fs::path(SKANVO_SOURCE_DIR) / "resources" / "samples" / "desk-page.jpg").string();
  const fs::path scratch = home.scratch();
  std::ofstream(scratch / "notes.skv") << "just text";
  writeZip(scratch / "Bad.skv", {{"Bad.skanvo/index.json", "null"}});
  ASSERT_EQ(::mkfifo((scratch / "pipe.jpg").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"--open", (scratch / "missing.skv").string()}, 1, "does not exist"},
      {{"--open", (scratch / "notes.skv").string()}, 1, "is not a readable archive"},
      {{"--open", (scratch / "Bad.skv").string()}, 1, "\"Bad.skanvo\" cannot be used: the index is not an object"},
      {{"scan", "--corners", "0,0,1,1,1,0,0,1", sample}, 2, "convex outline"},
      {{"scan", "--corners", "0.5,0.5,0.5001,0.5,0.5001,0.5001,0.5,0.5001", sample}, 2, "convex outline"},
      {{"scan", "--pdf", (scratch / "no" / "such" / "out.pdf").string(), sample}, 2, "does not exist"},
      {{"scan", (scratch / "pipe.jpg").string()}, 2, "is a pipe"},
      {{"scan", "/dev/zero"}, 2, "is a device"},
      {{"-v", "--open", (scratch / "notes.skv").string()}, 1, "was not opened"},
  };
  int n = 0;
  for (const auto& c : cases) {
    ProgramRun run(home, c.args, "case-" + std::to_string(n++));
    EXPECT_EQ(run.wait(), c.status) << c.args.back() << "\n" << run.err();
    EXPECT_NE(run.err().find(c.says), std::string::npos) << run.err();
    EXPECT_EQ(run.out().find("Skanvo started"), std::string::npos) << run.out();
  }
  EXPECT_FALSE(fs::exists(scratch / "no"));
  const fs::path documents = home.home() / "Library" / "Documents";
  EXPECT_TRUE(!fs::exists(documents) || fs::is_empty(documents));
}

// A key that does not belong to the keychain stops the start with a message and leaves the
// keychain as it is, so the right key finds the app's secrets again (here: the passcode lock).
TEST(SkanvoProgram, AnotherKeychainKeyStopsTheStartAndLosesNothing) {
  if (!fs::exists(program())) GTEST_SKIP() << "build the skanvo target first";
  TempHome home;
  const std::string right = "SKANVO_KEYCHAIN_KEY=" + std::string(64, '3');
  const std::string wrong = "SKANVO_KEYCHAIN_KEY=" + std::string(64, '7');
  ProgramRun first(home, {}, "first", {right});
  ASSERT_EQ(first.wait(), 0) << first.err();
  const fs::path keychain = home.home() / "Library" / "Keychains" / "skanvo.keychain";
  ASSERT_TRUE(fs::exists(keychain));
  const std::string sealed = readText(keychain);
  for (int attempt = 0; attempt < 2; ++attempt) {
    ProgramRun refused(home, {}, "wrong-" + std::to_string(attempt), {wrong});
    EXPECT_EQ(refused.wait(), 1);
    EXPECT_NE(refused.err().find("belongs to another key"), std::string::npos) << refused.err();
  }
  EXPECT_EQ(readText(keychain), sealed);
  ProgramRun again(home, {}, "again", {right});
  EXPECT_EQ(again.wait(), 0) << again.err();
  EXPECT_NE(again.out().find("Skanvo started"), std::string::npos);
}
