// bench/ocr/ocr_bench.cpp — reading a scanned document's text.
//
// Makes ten pages the way a user makes them: printed text (seeded English words in Liberation
// Serif 11 pt on A4 at 150 ppi), photographed (a perspective warp onto a grey desk at 2000 × 1500
// with a soft shadow across the page and mild noise, JPEG 90), then scanned as `skanvo scan` does
// (rectified from the known corners at 150 ppi and enhanced with the "document" option). Then, in
// one run on the same page images:
//   ours  — SKTesseractTextRecognizer on every page at once (at most one engine per core, one
//           OpenMP thread each);
//   peer  — the `tesseract` command line, one page after another (a new process per page, as a
//           user's script would run it).
// Prints wall times and their ratio (goal ≤ 0.3 on 8 cores), and the character error rate of our
// text against the printed text (goal ≤ 0.5 %): edit distance over the printed length, both sides
// with runs of white space made one blank. Nothing here was tuned on these pages: the recogniser
// runs Tesseract's defaults (automatic page segmentation, LSTM engine).
//
// usage: ocr_bench [--pages N] [--seed S] [--keep DIR]
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "HXScanner/HXEnhanceImage.h"
#include "HXScanner/HXProcessImage.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/imageio/ImageIO.h"
#include "platform/textrecognition/SKTextRecognizer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPageW = 1240, kPageH = 1754;  // A4 at 150 ppi
constexpr int kPhotoW = 2000, kPhotoH = 1500;

const char* kWords[] = {
    "the", "of", "and", "to", "in", "is", "that", "for", "it", "as", "was", "with", "be", "by", "on", "not", "he",
    "this", "are", "or", "his", "from", "at", "which", "but", "have", "an", "had", "they", "you", "were", "their",
    "one", "all", "we", "can", "her", "has", "there", "been", "if", "more", "when", "will", "would", "who", "so",
    "no", "document", "scanner", "invoice", "payment", "account", "number", "total", "amount", "date", "office",
    "letter", "report", "meeting", "contract", "customer", "service", "delivery", "address", "phone", "please",
    "thank", "regards", "summary", "page", "section", "table", "market", "quarter", "growth", "budget", "travel",
    "insurance", "policy", "claim", "receipt", "order", "shipping", "return", "product", "quality", "manager",
    "2024", "15", "300", "42.50", "March", "Monday", "London", "Berlin", "Paris", "Smith", "Johnson"};

std::string pageText(std::mt19937& random) {
  std::uniform_int_distribution<size_t> word(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> sentence(6, 14);
  std::string text;
  for (int paragraph = 0; paragraph < 5; ++paragraph) {
    for (int s = 0; s < 4; ++s) {
      const int n = sentence(random);
      for (int i = 0; i < n; ++i) {
        std::string w = kWords[word(random)];
        if (i == 0) w[0] = static_cast<char>(std::toupper(w[0]));
        text += w + (i + 1 == n ? ". " : " ");
      }
    }
    text += "\n\n";
  }
  return text;
}

// The printed page (8-bit grey), the text laid out by Pango in a 1040 px column.
cv::Mat printPage(const std::string& text) {
  cv::Mat page(kPageH, kPageW, CV_8UC4, cv::Scalar(255, 255, 255, 255));
  cairo_surface_t* surface = cairo_image_surface_create_for_data(page.data, CAIRO_FORMAT_ARGB32, kPageW, kPageH,
                                                                 static_cast<int>(page.step));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Liberation Serif 11");
  // 11 pt at 150 ppi: Pango's 96 dpi default would print it too small.
  pango_cairo_context_set_resolution(pango_layout_get_context(layout), 150);
  pango_layout_context_changed(layout);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_width(layout, 1040 * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  pango_layout_set_text(layout, text.c_str(), -1);
  cairo_move_to(cr, 100, 120);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  cv::Mat grey;
  cv::cvtColor(page, grey, cv::COLOR_BGRA2GRAY);
  return grey;
}

struct Photo {
  std::vector<uint8_t> jpeg;
  HXCorners corners;  // unit, top-left origin
};

Photo photograph(const cv::Mat& page, std::mt19937& random) {
  std::uniform_real_distribution<double> jitter(-60, 60);
  const double margin = 220;
  std::vector<cv::Point2f> dst = {
      {static_cast<float>(560 + jitter(random)), static_cast<float>(margin / 2 + jitter(random))},
      {static_cast<float>(1440 + jitter(random)), static_cast<float>(margin / 2 + 20 + jitter(random))},
      {static_cast<float>(1500 + jitter(random)), static_cast<float>(kPhotoH - margin / 2 + jitter(random))},
      {static_cast<float>(500 + jitter(random)), static_cast<float>(kPhotoH - margin / 2 - 10 + jitter(random))}};
  std::vector<cv::Point2f> src = {{0, 0}, {kPageW, 0}, {kPageW, kPageH}, {0, kPageH}};
  cv::Mat photo(kPhotoH, kPhotoW, CV_8UC1, cv::Scalar(95));
  cv::warpPerspective(page, photo, cv::getPerspectiveTransform(src, dst), photo.size(), cv::INTER_LINEAR,
                      cv::BORDER_TRANSPARENT);
  // A shadow falling across from the left: up to 45 % darker.
  cv::Mat shaded;
  photo.convertTo(shaded, CV_32F);
  for (int x = 0; x < kPhotoW; ++x) {
    const double t = std::clamp((1100.0 - x) / 700.0, 0.0, 1.0);
    shaded.col(x) *= 1.0 - 0.45 * t;
  }
  cv::Mat noise(shaded.size(), CV_32F);
  cv::randn(noise, 0, 3);
  shaded += noise;
  cv::Mat grey;
  shaded.convertTo(grey, CV_8U);
  cv::Mat rgba;
  cv::cvtColor(grey, rgba, cv::COLOR_GRAY2RGBA);
  auto bitmap = Bitmap::create(kPhotoW, kPhotoH);
  for (int y = 0; y < kPhotoH; ++y)
    for (int x = 0; x < kPhotoW; ++x) {
      const uint8_t g = grey.at<uint8_t>(y, x);
      (*bitmap)->setPixel(x, y, SKComposeRGBA(g, g, g, 255));
    }
  Photo out;
  out.jpeg = *SKEncodeJPEG(**bitmap, 0.9);
  for (int i = 0; i < 4; ++i) out.corners[i] = CGPointMake(dst[i].x / kPhotoW, dst[i].y / kPhotoH);
  return out;
}

std::string normalise(const std::string& text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int pages = 10;
  unsigned seed = 7;
  std::optional<fs::path> keep;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--pages") pages = std::atoi(argv[i + 1]);
    else if (a == "--seed") seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (a == "--keep") keep = argv[i + 1];
  }
  const fs::path dir = keep ? *keep : fs::temp_directory_path() / ("ocr_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::mt19937 random(seed);
  std::vector<std::string> printed;
  std::vector<UIImagePtr> scanned;
  std::vector<fs::path> files;
  for (int p = 0; p < pages; ++p) {
    printed.push_back(pageText(random));
    Photo photo = photograph(printPage(printed.back()), random);
    const fs::path photoPath = dir / ("photo-" + std::to_string(p + 1) + ".jpg");
    std::ofstream(photoPath, std::ios::binary).write(reinterpret_cast<const char*>(photo.jpeg.data()),
                                                     static_cast<std::streamsize>(photo.jpeg.size()));
    auto rectified = HXProcessImage::rectifyImageForFilePaperSizeCornersPpi(
        URL::fileURLWithPath(photoPath.string()), HXPaperSizeA4, photo.corners, 150);
    if (!rectified) {
      std::fprintf(stderr, "page %d could not be rectified: %s\n", p + 1, rectified.error().message.c_str());
      return 1;
    }
    auto enhanced = HXEnhanceImage(*rectified, 0, HXScanLevels{});
    if (!enhanced) {
      std::fprintf(stderr, "page %d could not be enhanced\n", p + 1);
      return 1;
    }
    scanned.push_back(*enhanced);
    const fs::path scanPath = dir / ("page-" + std::to_string(p + 1) + ".png");
    auto png = SKEncodePNG(*(*enhanced)->CGImage());
    std::ofstream(scanPath, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                    static_cast<std::streamsize>(png->size()));
    files.push_back(scanPath);
  }
  std::fprintf(stderr, "%d pages made in %s\n", pages, dir.c_str());

  // Ours: every page handed over at once; engines are made on first use, as in the app.
  auto recognizer = SKTesseractTextRecognizer::make();
  std::vector<std::string> ours(static_cast<size_t>(pages));
  int answered = 0;
  const auto t0 = Clock::now();
  for (int p = 0; p < pages; ++p)
    recognizer->processImage(scanned[static_cast<size_t>(p)], [&, p](Result<std::string> text) {
      ours[static_cast<size_t>(p)] = text ? *text : std::string();
      ++answered;
    });
  MainRunLoop::runUntil([&] { return answered == pages; }, 3600);
  const double oursSeconds = std::chrono::duration<double>(Clock::now() - t0).count();

  // Peer: the command line, one page after another.
  std::vector<std::string> peer;
  const auto t1 = Clock::now();
  for (const auto& f : files) peer.push_back(run("tesseract '" + f.string() + "' stdout 2>/dev/null"));
  const double peerSeconds = std::chrono::duration<double>(Clock::now() - t1).count();

  size_t errors = 0, length = 0, peerErrors = 0;
  for (int p = 0; p < pages; ++p) {
    const std::string truth = normalise(printed[static_cast<size_t>(p)]);
    errors += editDistance(normalise(ours[static_cast<size_t>(p)]), truth);
    peerErrors += editDistance(normalise(peer[static_cast<size_t>(p)]), truth);
    length += truth.size();
  }
  std::printf("pages %d, cores %u, engines at most %d (peak %d)\n", pages, std::thread::hardware_concurrency(),
              recognizer->maximumConcurrentRecognitions(), recognizer->peakConcurrentRecognitions());
  std::printf("ours (all pages at once)        %8.2f s\n", oursSeconds);
  std::printf("peer (tesseract CLI, in turn)   %8.2f s\n", peerSeconds);
  std::printf("ratio ours / peer               %8.3f  (goal <= 0.3)\n", oursSeconds / peerSeconds);
  std::printf("character error rate, ours      %8.3f %%  (goal <= 0.5 %%; %zu edits in %zu characters)\n",
              100.0 * static_cast<double>(errors) / static_cast<double>(length), errors, length);
  std::printf("character error rate, peer      %8.3f %%\n",
              100.0 * static_cast<double>(peerErrors) / static_cast<double>(length));
  if (!keep) fs::remove_all(dir);
  return 0;
}
