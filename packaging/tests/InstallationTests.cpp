// The installed program: `cmake --install` into a scratch prefix gives a program that scans with
// word options and finds its resources relative to itself; the Debian package holds the same
// files, declares the libraries they need, and brings a manual page and completion that work.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct ShellRun {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `line` through the shell; standard error is kept apart.
ShellRun sh(const std::string& line) {
  char errPattern[] = "/tmp/skanvo-stderr-XXXXXX";
  const int fd = mkstemp(errPattern);
  ShellRun run;
  if (fd < 0) return run;
  ::close(fd);
  FILE* pipe = popen(("(" + line + ") 2>'" + std::string(errPattern) + "'").c_str(), "r");
  if (pipe) {
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  std::ifstream err(errPattern);
  run.err.assign(std::istreambuf_iterator<char>(err), {});
  fs::remove(errPattern);
  return run;
}

class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "skanvo-install-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

const fs::path kBuild = SKANVO_BINARY_DIR;
const fs::path kSource = SKANVO_SOURCE_DIR;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The environment of a user's shell: a fresh app home, nothing pointing into the source tree.
std::string userEnvironment(const fs::path& scratch) {
  return "env -u SKANVO_RESOURCES SKANVO_LOG_LEVEL=warn SKANVO_HOME=" + quoted(scratch / "home") +
         " XDG_CONFIG_HOME=" + quoted(scratch / "config") + " ";
}

std::set<std::string> lines(const std::string& text) {
  std::set<std::string> out;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) out.insert(line);
  return out;
}

}  // namespace

TEST(Installation, InstalledProgramScansWithWordsAndFindsItsResources) {
  Scratch scratch;
  const fs::path prefix = scratch.root() / "prefix";
  ShellRun install = sh(std::string(SKANVO_CMAKE_COMMAND) + " --install " + quoted(kBuild) + " --prefix " + quoted(prefix));
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  for (const char* file : {"bin/skanvo", "lib/skanvo/libHXCommon.so", "lib/skanvo/libHXCamera.so",
                           "lib/skanvo/libHXCloud.so", "share/skanvo/com.halvorix.HXScanner.bundle",
                           "share/skanvo/samples/desk-page.jpg", "share/man/man1/skanvo.1",
                           "share/bash-completion/completions/skanvo"})
    EXPECT_TRUE(fs::exists(prefix / file)) << file;

  const fs::path pdf = scratch.root() / "desk-page.pdf";
  ShellRun scan = sh(userEnvironment(scratch.root()) + quoted(prefix / "bin/skanvo") +
                " scan --paper-size a4 --enhancement bw --pdf " + quoted(pdf) + " " +
                quoted(prefix / "share/skanvo/samples/desk-page.jpg"));
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(scan.err.find("No resources"), std::string::npos) << scan.err;
  // The page segmenter's network module is found beside the libraries.
  EXPECT_EQ(scan.err.find("page segmenter"), std::string::npos) << scan.err;
  auto printed = lines(scan.out);
  EXPECT_EQ(printed.size(), 2u) << scan.out;
  EXPECT_TRUE(printed.count(pdf.string())) << scan.out;
  ShellRun info = sh("pdfinfo " + quoted(pdf));
  EXPECT_NE(info.out.find("(A4)"), std::string::npos) << info.out;

  ShellRun wrong = sh(userEnvironment(scratch.root()) + quoted(prefix / "bin/skanvo") + " scan --paper-size b5 x.jpg");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("use one of: auto, letter, a4"), std::string::npos) << wrong.err;

  // The camera's video input is a module loaded beside the libraries: installed, it is found and
  // plays a photo as the camera; taken away, only the camera fails, and says why.
  const std::string camera = "printf '\\nq' | " + userEnvironment(scratch.root()) + "SKANVO_CAMERA_FILE=" +
                             quoted(prefix / "share/skanvo/samples/desk-page.jpg") + " " +
                             quoted(prefix / "bin/skanvo") + " camera";
  ShellRun photographed = sh(camera);
  EXPECT_EQ(photographed.status, 0) << photographed.err;
  EXPECT_EQ(lines(photographed.out).size(), 1u) << photographed.out;
  fs::rename(prefix / "lib/skanvo/libplatform_videoinput.so", scratch.root() / "libplatform_videoinput.so");
  ShellRun noModule = sh(camera);
  EXPECT_EQ(noModule.status, 3) << noModule.err;
  EXPECT_NE(noModule.err.find("The video input could not be loaded"), std::string::npos) << noModule.err;
  ShellRun scanWithout = sh(userEnvironment(scratch.root()) + quoted(prefix / "bin/skanvo") + " scan " +
                            quoted(prefix / "share/skanvo/samples/desk-page.jpg"));
  EXPECT_EQ(scanWithout.status, 0) << scanWithout.err;
  // The network module likewise: without it the line detector finds the corners alone, and the
  // log says why.
  fs::rename(prefix / "lib/skanvo/libplatform_visionnetwork.so", scratch.root() / "libplatform_visionnetwork.so");
  ShellRun scanWithoutNetwork = sh(userEnvironment(scratch.root()) + quoted(prefix / "bin/skanvo") + " scan " +
                                   quoted(prefix / "share/skanvo/samples/desk-page.jpg"));
  EXPECT_EQ(scanWithoutNetwork.status, 0) << scanWithoutNetwork.err;
  EXPECT_NE(scanWithoutNetwork.err.find("the network module could not be loaded"), std::string::npos)
      << scanWithoutNetwork.err;

  // Without its resources the installed program says so, rather than reading the source tree.
  fs::rename(prefix / "share/skanvo", scratch.root() / "moved");
  ShellRun bare = sh(userEnvironment(scratch.root()) + quoted(prefix / "bin/skanvo"));
  EXPECT_NE(bare.err.find("No resources at " + (prefix / "share/skanvo").string()), std::string::npos) << bare.err;
}

TEST(Installation, DebianPackageHoldsTheInstallAndDeclaresItsLibraries) {
  Scratch scratch;
  ShellRun pack = sh(std::string(SKANVO_CPACK_COMMAND) + " -G DEB --config " + quoted(kBuild / "CPackConfig.cmake") +
                " -B " + quoted(scratch.root() / "out"));
  ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(scratch.root() / "out"))
    if (entry.path().extension() == ".deb") deb = entry.path();
  ASSERT_FALSE(deb.empty());
  EXPECT_EQ(deb.filename().string().rfind("skanvo_", 0), 0u) << deb;

  // Every file of the install, and nothing of ours twice or elsewhere.
  ShellRun contents = sh("dpkg-deb --fsys-tarfile " + quoted(deb) + " | tar -t");
  ASSERT_EQ(contents.status, 0) << contents.err;
  const std::set<std::string> files = lines(contents.out);
  std::set<std::string> expected = {"./usr/bin/skanvo", "./usr/share/man/man1/skanvo.1",
                                    "./usr/share/bash-completion/completions/skanvo"};
  for (const auto& entry : fs::directory_iterator(kBuild / "lib"))
    if (entry.path().extension() == ".so") expected.insert("./usr/lib/skanvo/" + entry.path().filename().string());
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "resources"))
    if (entry.is_regular_file())
      expected.insert("./usr/share/skanvo/" + fs::relative(entry.path(), kSource / "resources").string());
  for (const auto& file : expected) EXPECT_TRUE(files.count(file)) << file << " is not in the package";
  for (const auto& file : files) {
    if (file.back() == '/') continue;
    EXPECT_TRUE(expected.count(file)) << file << " is in the package but not expected";
  }

  // The libraries the binaries link, as Debian runtime packages, and the fonts the drawing uses.
  ShellRun depends = sh("dpkg-deb -f " + quoted(deb) + " Depends");
  ASSERT_EQ(depends.status, 0) << depends.err;
  for (const char* package : {"fonts-open-sans", "fonts-liberation2", "liblept5", "libhpdf-", "libopencv-imgproc",
                              "libopencv-dnn", "libjpeg62-turbo", "libpng16-16", "libcairo2", "libpango-1.0-0", "libicu", "libsqlite3-0",
                              "libsodium23", "libssl3", "libcurl4", "libzip4", "libspdlog"})
    EXPECT_NE(depends.out.find(package), std::string::npos) << package << " missing from: " << depends.out;
  for (const char* never : {"-dev", "libplatform", "libHX"})
    EXPECT_EQ(depends.out.find(never), std::string::npos) << never << " in: " << depends.out;

  // Unpacked into a scratch root: `man skanvo` finds the manual, and Tab offers the commands and
  // the option words from the unpacked program.
  const fs::path root = scratch.root() / "root";
  ASSERT_EQ(sh("dpkg-deb -x " + quoted(deb) + " " + quoted(root)).status, 0);
  ShellRun man = sh("MANPATH=" + quoted(root / "usr/share/man") + " MANWIDTH=100 man -P cat skanvo");
  ASSERT_EQ(man.status, 0) << man.err;
  for (const char* text : {"SYNOPSIS", "skanvo scan [OPTIONS] FILE...", "--enhancement MODE", "receipt-narrow",
                           "exit status", "--version"})
    EXPECT_NE(man.out.find(text), std::string::npos) << text << " missing from the manual:\n" << man.out;

  const fs::path program = root / "usr/bin/skanvo";
  auto complete = [&](const std::string& words, int current) {
    return sh(userEnvironment(scratch.root()) + "bash -c 'source " + (root / "usr/share/bash-completion/completions/skanvo").string() +
              "; COMP_WORDS=(" + program.string() + " " + words + "); COMP_CWORD=" + std::to_string(current) +
              "; _skanvo; printf \"%s\\n\" \"${COMPREPLY[@]}\"; complete -p skanvo'");
  };
  ShellRun first = complete("\"\"", 1);
  ASSERT_EQ(first.status, 0) << first.err;
  for (const char* word : {"help", "scan", "complete -o default -F _skanvo skanvo"})
    EXPECT_TRUE(lines(first.out).count(word)) << word << " not offered:\n" << first.out;
  ShellRun words = complete("scan --enhancement b", 3);
  EXPECT_EQ(lines(words.out), (std::set<std::string>{"bw", "blackboard", "complete -o default -F _skanvo skanvo"}))
      << words.out;
}
