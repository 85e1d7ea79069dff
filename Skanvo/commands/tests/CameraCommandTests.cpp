// `skanvo camera` as a person uses it: the program runs in a terminal (tmux) with a video of a page
// as its camera; the test types the keys and reads the screen: the outline is seen, batch mode
// goes on, two photos are taken, the flash and auto-crop keys answer, q saves the document.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "HXCamera/tests/CameraTestSupport.h"
#include "Skanvo/core/SVDocument.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/testing/TempHome.h"

namespace fs = std::filesystem;

namespace {

constexpr double kScreenTimeout = 90;  // a sanitised build starts slowly

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The number of pages of the document package at `path`, opened as the app opens it; -1 when it
// does not open.
long pagesOfDocument(const std::string& path) {
  auto document = std::make_shared<SVDocument>(URL::fileURLWithPath(path, true));
  std::optional<bool> opened;
  document->openWithCompletionHandler([&](bool ok) { opened = ok; });
  if (!MainRunLoop::runUntil([&] { return opened.has_value(); }, 30) || !*opened) return -1;
  const long pages = document->numberOfPages();
  document->closeWithCompletionHandler(nullptr);
  MainRunLoop::drainUntilIdle(2);
  return pages;
}

// The program's environment for a test: its own app home and configuration, quiet logs.
std::string programEnvironment(const TempHome& home) {
  return "env SKANVO_HOME=" + quoted(home.home().string()) + " XDG_CONFIG_HOME=" +
         quoted((home.scratch() / "config").string()) +
         " SKANVO_LOG_LEVEL=error ASAN_OPTIONS=detect_leaks=0 SKANVO_URL_OPENER=/bin/false ";
}

// A run that printed the new document's path on its first line and ended with "exit 0" saved a
// document of `pages` pages.
void expectSavedDocument(const std::string& out, long pages) {
  std::istringstream lines(out);
  std::string path;
  std::getline(lines, path);
  ASSERT_TRUE(fs::is_directory(path)) << out;
  EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
  EXPECT_EQ(pagesOfDocument(path), pages);
}

// A tmux server of its own (its own socket), with one window running a command.
class TmuxSession {
 public:
  TmuxSession(const fs::path& socket, const std::string& command) : tmux_("tmux -S " + quoted(socket.string())) {
    ok_ = std::system((tmux_ + " new-session -d -x 220 -y 40 " + quoted(command)).c_str()) == 0;
  }
  ~TmuxSession() { std::system((tmux_ + " kill-server >/dev/null 2>&1").c_str()); }
  bool ok() const { return ok_; }
  std::string screen() const { return run(tmux_ + " capture-pane -p -J -S -"); }
  void keys(const std::string& keys) const { std::system((tmux_ + " send-keys " + keys).c_str()); }
  // Waits until the screen shows `text`; the screen as last read.
  bool waitFor(const std::string& text, std::string* last = nullptr) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kScreenTimeout);
    std::string s;
    while (std::chrono::steady_clock::now() < until) {
      s = screen();
      if (s.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (last) *last = s;
    return false;
  }

 private:
  std::string tmux_;
  bool ok_ = false;
};

}  // namespace

TEST(CameraCommand, DrivenInATerminalAgainstAVideo) {
  const fs::path program = fs::path(SKANVO_BINARY_DIR) / "bin" / "skanvo";
  if (!fs::exists(program)) GTEST_SKIP() << "build the skanvo target first";
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  TempHome home;
  const fs::path video = writePageVideo(home.scratch());
  ASSERT_FALSE(video.empty());
  const fs::path out = home.scratch() / "out.txt", status = home.scratch() / "status.txt";
  // The status is moved into place whole: the shell creates a file before it writes to it, and a
  // poll between the two would read an empty status.
  const std::string command =
      "env SKANVO_HOME=" + quoted(home.home().string()) + " XDG_CONFIG_HOME=" +
      quoted((home.scratch() / "config").string()) + " SKANVO_CAMERA_FILE=" + quoted(video.string()) +
      " SKANVO_LOG_LEVEL=error ASAN_OPTIONS=detect_leaks=0 SKANVO_URL_OPENER=/bin/false " + quoted(program.string()) + " camera > " +
      quoted(out.string()) + "; echo $? > " + quoted(status.string() + ".part") + "; mv " +
      quoted(status.string() + ".part") + " " + quoted(status.string()) + "; sleep 60";
  TmuxSession tmux(home.scratch() / "tmux.sock", command);
  ASSERT_TRUE(tmux.ok());

  std::string screen;
  ASSERT_TRUE(tmux.waitFor("page outline: seen", &screen)) << screen;
  EXPECT_TRUE(tmux.waitFor("batch: off")) << tmux.screen();
  tmux.keys("b");
  ASSERT_TRUE(tmux.waitFor("batch: on, 0 photo(s)", &screen)) << screen;
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.waitFor("batch: on, 1 photo(s)", &screen)) << screen;
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.waitFor("batch: on, 2 photo(s)", &screen)) << screen;
  tmux.keys("f");  // the video has no flash, and says so
  ASSERT_TRUE(tmux.waitFor("this camera has no flash", &screen)) << screen;
  tmux.keys("a");
  ASSERT_TRUE(tmux.waitFor("auto-crop: off", &screen)) << screen;
  tmux.keys("a");
  ASSERT_TRUE(tmux.waitFor("auto-crop: on", &screen)) << screen;
  tmux.keys("q");
  ASSERT_TRUE(tmux.waitFor("2 page(s), processing", &screen)) << screen;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (!fs::exists(status) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(fs::exists(status)) << tmux.screen();
  std::ifstream(status) >> screen;
  EXPECT_EQ(screen, "0") << tmux.screen();

  std::string path;
  std::getline(std::ifstream(out), path);
  ASSERT_TRUE(fs::is_directory(path)) << "stdout: " << path;
  EXPECT_EQ(pagesOfDocument(path), 2);
}

// The album quick action, as the program starts with it: the photo folder is listed by number,
// the numbers read from the input, and the chosen photos become one new document.
TEST(CameraCommand, AlbumQuickActionScansTheChosenPhotos) {
  const fs::path program = fs::path(SKANVO_BINARY_DIR) / "bin" / "skanvo";
  if (!fs::exists(program)) GTEST_SKIP() << "build the skanvo target first";
  TempHome home;
  const fs::path photos = home.scratch() / "Pictures";
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) writePicture(photos, name, true);
  const std::string out = run("printf '3 1\\n' | " + programEnvironment(home) + "SKANVO_PHOTOS_LIBRARY=" +
                              quoted(photos.string()) + " SKANVO_CAMERA_FILE=/nonexistent.avi " +
                              quoted(program.string()) + " --quick-action openalbum; echo \"exit $?\"");
  expectSavedDocument(out, 2);
}

// Keys typed ahead of the camera (a script's input arrives at once) wait their turn: batch mode,
// two photos and the finish all count, and no photo is lost to a finish that came before it.
TEST(CameraCommand, KeysTypedAheadKeepEveryPhoto) {
  const fs::path program = fs::path(SKANVO_BINARY_DIR) / "bin" / "skanvo";
  if (!fs::exists(program)) GTEST_SKIP() << "build the skanvo target first";
  TempHome home;
  const fs::path video = writePageVideo(home.scratch());
  ASSERT_FALSE(video.empty());
  const std::string out = run("printf 'b\\n\\nq' | " + programEnvironment(home) +
                              "SKANVO_CAMERA_FILE=" + quoted(video.string()) + " " + quoted(program.string()) +
                              " camera; echo \"exit $?\"");
  expectSavedDocument(out, 2);
}

// Without a camera the command says which camera it looked for and why it cannot be used, and
// exits 3 having saved nothing; it never waits for keys or pretends to scan.
TEST(CameraCommand, WithoutACameraItSaysWhyAndExits3) {
  const fs::path program = fs::path(SKANVO_BINARY_DIR) / "bin" / "skanvo";
  if (!fs::exists(program)) GTEST_SKIP() << "build the skanvo target first";
  TempHome home;
  const fs::path junk = home.scratch() / "junk.avi";
  std::ofstream(junk) << "not a video";
  struct Case {
    std::string setting, said;
  } cases[] = {
      {"SKANVO_CAMERA_DEVICE=/dev/video-absent", "/dev/video-absent, which does not exist"},
      {"SKANVO_CAMERA_FILE=" + (home.scratch() / "missing.avi").string(), "missing.avi, which does not exist"},
      {"SKANVO_CAMERA_FILE=" + junk.string(), "could not be opened as a video source"},
  };
  for (const auto& c : cases) {
    const std::string out = run("{ " + programEnvironment(home) + quoted(c.setting) + " " + quoted(program.string()) +
                                " camera < /dev/null 2>&1; echo \"exit $?\"; }");
    EXPECT_NE(out.find("no camera can be used"), std::string::npos) << c.setting << "\n" << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << c.setting << "\n" << out;
    EXPECT_NE(out.find("exit 3"), std::string::npos) << c.setting << "\n" << out;
  }
  const fs::path documents = home.home() / "Library" / "Documents";
  EXPECT_TRUE(!fs::exists(documents) || fs::is_empty(documents));
}

// With "OpenToCamera" on, a plain start opens the camera, and the terminal drives it as
// `skanvo camera` does: Enter takes a photo, which becomes a document of its own.
TEST(CameraCommand, OpenToCameraStartsOnTheCamera) {
  const fs::path program = fs::path(SKANVO_BINARY_DIR) / "bin" / "skanvo";
  if (!fs::exists(program)) GTEST_SKIP() << "build the skanvo target first";
  TempHome home;
  const fs::path video = writePageVideo(home.scratch());
  ASSERT_FALSE(video.empty());
  const fs::path preferences = home.home() / "Library" / "Preferences";
  fs::create_directories(preferences);
  std::ofstream(preferences / "com.halvorix.Skanvo.json") << "{\"OpenToCamera\": true}";
  const std::string out = run("printf '\\n' | " + programEnvironment(home) + "SKANVO_CAMERA_FILE=" +
                              quoted(video.string()) + " " + quoted(program.string()) + "; echo \"exit $?\"");
  expectSavedDocument(out, 1);
}
