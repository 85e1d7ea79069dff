// bench/detection/HeldOutMaterial.cpp — see HeldOutMaterial.h. Where each source comes from, and
// its licence, is listed in bench/detection/HeldOutScenes.md.
#include "bench/detection/HeldOutMaterial.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kWallpaperRoots[] = {"/usr/share/wallpapers", "/usr/share/backgrounds"};
constexpr const char* kPatternRoot = "/usr/share/gimp/2.0/patterns";
// Pages spread over each manual: title pages, prose, tables, lists and code all appear.
struct PdfPages {
  const char* path;
  // One-based page numbers, passed to pdftoppm as they stand. A number past the end of the manual
  // costs one failed run and adds no page.
  std::vector<int> pages;
};
const PdfPages kDocuments[] = {
    {"/usr/share/debian-reference/debian-reference.en.pdf",
     {1, 3, 9, 14, 22, 31, 40, 52, 66, 80, 95, 111, 128, 146, 165, 183, 201, 220, 240, 262}},
    {"/usr/share/doc/libtasn1-doc/libtasn1.pdf", {1, 3, 6, 10, 15, 21, 28}},
    {"/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf", {1, 2, 4, 6, 9, 12}},
};
// Real prose set on letters, notes and receipts: licence texts every Debian system carries.
constexpr const char* kCorpora[] = {"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0"};

// The extension is lowered first, so "A.JPG" passes as well as "a.jpg". Only the name is tested,
// not the content.
bool isImageFile(const fs::path& p) {
  std::string e = p.extension().string();
  std::transform(e.begin(), e.end(), e.begin(), ::tolower);
  return e == ".jpg" || e == ".jpeg" || e == ".png";
}

// Collects paths only, with no decoding. The error_code overloads keep a missing or unreadable
// folder from throwing, so such a root just yields fewer photos.
std::vector<std::string> findPhotos() {
  std::vector<std::string> found;
  std::error_code ec;
  for (const char* root : kWallpaperRoots) {
    if (!fs::is_directory(root, ec)) continue;
    // A Plasma wallpaper is a folder of the same picture at many sizes: take one near full HD.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // Here `ec` holds the result of opening the root or of the last increment, so a failed walk
      // ends this root and keeps what was already found.
      if (ec) break;
      const fs::path p = it->path();
      if (!it->is_regular_file(ec) || !isImageFile(p)) continue;
      const std::string s = p.string();
      if (s.find("/contents/images") != std::string::npos) {
        if (p.stem() == "1920x1080") found.push_back(s);
        continue;
      }
      // The same picture again at a larger size.
      if (s.find("_3840x") != std::string::npos || s.find("_5640x") != std::string::npos) continue;
      found.push_back(s);
    }
  }
  // Directory order is unspecified, so sorting gives the same index to the same photo on each run
  // over the same files. std::unique also needs equal paths to be neighbours.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit
// a signed int. Bytes 00 00 01 02 give 258.
uint32_t bigEndian(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Renders one page with pdftoppm into `dir`; empty when the page does not exist.
cv::Mat renderPdfPage(const std::string& pdf, int page, const fs::path& dir) {
  // With -singlefile, pdftoppm adds only ".png" to the prefix, so page 14 is written to p14.png
  // and can be read back by that name.
  const std::string prefix = (dir / ("p" + std::to_string(page))).string();
  const std::string number = std::to_string(page);
  std::vector<std::string> args = {"pdftoppm", "-r", "90", "-f", number, "-l", number, "-singlefile", "-png", pdf, prefix};
  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, which must stay alive and unchanged until the
  // spawn call returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // The program is looked up on PATH and started without a shell, so paths need no quoting. The
  // call returns an error number, with 0 for success.
  const int spawned = posix_spawnp(&pid, "pdftoppm", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {};
  int status = 0;
  // Waiting also reaps the child. Its PNG is read only after a normal exit with status 0; death by
  // a signal counts as failure.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  cv::Mat page_ = cv::imread(prefix + ".png", cv::IMREAD_COLOR);
  std::error_code ec;
  fs::remove(prefix + ".png", ec);
  return page_;
}

HeldOutMaterial load() {
  HeldOutMaterial m;
  m.photos = findPhotos();

  std::error_code ec;
  std::vector<fs::path> patternFiles;
  if (fs::is_directory(kPatternRoot, ec))
    for (auto it = fs::recursive_directory_iterator(kPatternRoot, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->is_regular_file(ec) && it->path().extension() == ".pat") patternFiles.push_back(it->path());
    }
  // Sorted for the same reason as the photos: the walk order must not decide a pattern's index.
  std::sort(patternFiles.begin(), patternFiles.end());
  for (const auto& p : patternFiles) {
    cv::Mat tile = readGimpPattern(p.string());
    // Tiles of a few pixels are flat colours or 1-pixel stripes, not grounds.
    if (tile.empty() || std::min(tile.cols, tile.rows) < 24) continue;
    // `patterns` and `patternFamilies` run in parallel, so a skipped tile must add to neither. The
    // family is the name of the folder holding the file, or empty for files directly in the root.
    m.patterns.push_back(tile);
    const std::string parent = p.parent_path().filename().string();
    m.patternFamilies.push_back(parent == "patterns" ? "" : parent);
  }

  // The process id keeps runs going on at the same time from overwriting or deleting each other's
  // pages.
  const fs::path dir = fs::temp_directory_path() / ("skanvo-heldout-" + std::to_string(::getpid()));
  fs::create_directories(dir, ec);
  for (const auto& doc : kDocuments) {
    if (!fs::exists(doc.path, ec)) continue;
    for (int page : doc.pages) {
      cv::Mat rendered = renderPdfPage(doc.path, page, dir);
      if (!rendered.empty()) m.documentPages.push_back(rendered);
    }
  }
  fs::remove_all(dir, ec);

  for (const char* corpus : kCorpora) {
    std::ifstream in(corpus);
    std::string word;
    while (in >> word) m.words.push_back(word);
  }
  // Words have this built-in fallback, while photos, patterns and document pages have none and
  // stop the program below if any of them is empty.
  if (m.words.empty()) m.words = {"Page", "scan", "document", "table", "total", "paper", "light", "receipt"};

  m.serifFonts = {"DejaVu Serif", "Liberation Serif"};
  m.sansFonts = {"DejaVu Sans", "Liberation Sans", "Open Sans", "DejaVu Sans Condensed"};
  m.monoFonts = {"DejaVu Sans Mono", "Liberation Mono"};

  if (m.photos.empty() || m.patterns.empty() || m.documentPages.empty()) {
    std::fprintf(stderr,
                 "held-out scenes: need photographs, patterns and PDFs (%zu, %zu, %zu found); install "
                 "plasma-workspace-wallpapers mate-backgrounds gimp-data gimp-data-extras debian-reference-en "
                 "poppler-utils (scripts/setup.sh)\n",
                 m.photos.size(), m.patterns.size(), m.documentPages.size());
    std::abort();
  }
  return m;
}

}  // namespace

// Decodes a pattern file into a BGR tile, or returns an empty Mat if a check fails. The checks run
// in order: the fixed fields must be present before they are read, and the sizes bounded before
// they are multiplied.
cv::Mat readGimpPattern(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 24) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const uint32_t headerSize = bigEndian(p), width = bigEndian(p + 8), height = bigEndian(p + 12),
                 depth = bigEndian(p + 16);
  if (std::string(bytes.data() + 20, 4) != "GPAT" || headerSize < 24 || depth < 1 || depth > 4) return {};
  if (width == 0 || height == 0 || width > 4096 || height > 4096) return {};
  // Widening to size_t keeps the product from wrapping in 32 bits. A 64x64 tile of depth 3 with a
  // 30-byte header needs 30 + 12288 = 12318 bytes; extra bytes at the end are accepted.
  if (bytes.size() < headerSize + size_t(width) * height * depth) return {};
  // `raw` borrows the memory of `bytes` and must not leave this function. The conversions below
  // write to a Mat with its own pixels, which is what gets returned.
  cv::Mat raw(int(height), int(width), CV_8UC(int(depth)), const_cast<unsigned char*>(p + headerSize));
  cv::Mat bgr;
  switch (depth) {
    case 1: cv::cvtColor(raw, bgr, cv::COLOR_GRAY2BGR); break;
    // Two channels are grey and alpha. Alpha is dropped, as it is for depth 4.
    case 2: {
      cv::Mat grey;
      cv::extractChannel(raw, grey, 0);
      cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
      break;
    }
    case 3: cv::cvtColor(raw, bgr, cv::COLOR_RGB2BGR); break;
    default: cv::cvtColor(raw, bgr, cv::COLOR_RGBA2BGR); break;
  }
  return bgr;
}

cv::Mat readPhoto(const std::string& path, int maxSide) {
  cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR);
  if (photo.empty()) return photo;
  // For 3840x2160 and a `maxSide` of 1920, k is 0.5 and the result 1920x1080. A smaller photo has
  // k of 1 or more and keeps its size.
  const double k = double(maxSide) / std::max(photo.cols, photo.rows);
  if (k < 1) cv::resize(photo, photo, cv::Size(), k, k, cv::INTER_AREA);
  return photo;
}

// The first call does all the loading, and threads arriving meanwhile wait for it. Later calls
// return the same object, which lives until the program ends.
const HeldOutMaterial& heldOutMaterial() {
  static std::once_flag once;
  static HeldOutMaterial material;
  std::call_once(once, [] { material = load(); });
  return material;
}
