// bench/detection/detection_dataset.cpp — writes photos of both generators, reduced to the size
// the page segmenter reads, with the target page's mask, for training and validating it.
//
//   detection_dataset --out DIR --seeds FIRST-LAST [--count N] [--size S] [--threads N]
//                     [--negatives SHARE] [--long-side L] [--classes NAME,NAME…]
//
// For every seed in FIRST…LAST, every class of each generator and every index below N, the photo
// is rendered at its camera size (longer side near L, 1920 by default; a smaller L renders
// faster and, once squeezed, looks nearly the same), passed through its own JPEG quality, and squeezed to S × S (the
// picture is stretched, as the segmenter stretches it). The mask is the target page alone
// (255 inside, anti-aliased at the sides), not the clutter or the pages under it. A share of the
// entries (--negatives) are instead crops of the desk around the page, with an empty mask, so the
// network learns to answer "no page". --classes renders only the named classes of either generator
// (say "pile,stack"), to add more photos of a class the network finds hard.
//
// DIR receives images.u8 (entries × S × S × 3, RGB), masks.u8 (entries × S × S), others.u8
// (entries × S × S: the sheets under the page of a stack or pile, where the page does not cover
// them, so that training can weigh the paper that is not the page) and index.tsv (one line per
// entry: number, generator, seed, class, index, negative).
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/detection/BenchSupport.h"
#include "bench/detection/FieldScenes.h"
#include "bench/detection/SceneGenerator.h"

namespace {

struct Job {
  bool second;
  uint64_t seed;
  int cls, index;
  bool negative;
};

// The photo as the detector would read it back from its JPEG file.
cv::Mat throughJPEG(const Scene& scene) {
  std::vector<uchar> bytes;
  cv::imencode(".jpg", scene.upright, bytes, {cv::IMWRITE_JPEG_QUALITY, scene.jpegQuality});
  return cv::imdecode(bytes, cv::IMREAD_COLOR);
}

// The page's mask on an S × S grid, for a picture of `size` stretched to it.
cv::Mat pageMask(const std::array<cv::Point2d, 4>& corners, cv::Size size, int s, cv::Rect crop) {
  constexpr int kShift = 4;
  std::vector<cv::Point> poly;
  const double kx = static_cast<double>(s) / crop.width, ky = static_cast<double>(s) / crop.height;
  for (const cv::Point2d& p : corners) {
    const double x = (p.x + 0.5 - crop.x) * kx - 0.5, y = (p.y + 0.5 - crop.y) * ky - 0.5;
    poly.emplace_back(cvRound(x * (1 << kShift)), cvRound(y * (1 << kShift)));
  }
  (void)size;
  cv::Mat mask = cv::Mat::zeros(s, s, CV_8U);
  cv::fillConvexPoly(mask, poly, cv::Scalar(255), cv::LINE_AA, kShift);
  return mask;
}

// A crop of the desk of at least a third of each dimension that holds none of the page, or an
// empty rectangle when there is no room for one.
cv::Rect deskCrop(const Scene& scene, std::mt19937_64& rng) {
  const cv::Size size = scene.upright.size();
  cv::Mat page = cv::Mat::zeros(size, CV_8U);
  std::vector<cv::Point> poly;
  for (const cv::Point2d& p : scene.corners) poly.emplace_back(cvRound(p.x), cvRound(p.y));
  cv::fillConvexPoly(page, poly, cv::Scalar(1));
  std::uniform_real_distribution<double> u(0, 1);
  for (int attempt = 0; attempt < 60; ++attempt) {
    const int w = static_cast<int>(size.width * (0.33 + 0.4 * u(rng)));
    const int h = static_cast<int>(size.height * (0.33 + 0.4 * u(rng)));
    const int x = static_cast<int>((size.width - w) * u(rng)), y = static_cast<int>((size.height - h) * u(rng));
    cv::Rect r(x, y, w, h);
    if (cv::countNonZero(page(r)) == 0) return r;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  uint64_t first = 0, last = 0;
  int count = 4, s = 256, longSide = 1920;
  double negatives = 0.05;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::set<std::string> only;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--out") out = argv[i + 1];
    else if (a == "--seeds") std::sscanf(argv[i + 1], "%lu-%lu", &first, &last);
    else if (a == "--count") count = std::atoi(argv[i + 1]);
    else if (a == "--size") s = std::atoi(argv[i + 1]);
    else if (a == "--threads") threads = static_cast<unsigned>(std::max(1, std::atoi(argv[i + 1])));
    else if (a == "--negatives") negatives = std::atof(argv[i + 1]);
    else if (a == "--long-side") longSide = std::max(320, std::atoi(argv[i + 1]));
    else if (a == "--classes") {
      std::stringstream names(argv[i + 1]);
      for (std::string name; std::getline(names, name, ',');)
        if (!name.empty()) only.insert(name);
    }
  }
  const auto className = [](bool second, int c) {
    return std::string(sceneClassNameOf(second, c));
  };
  std::set<std::string> known;
  for (int c = 0; c < kSceneClassCount; ++c) known.insert(className(false, c));
  for (int c = 0; c < kFieldClassCount; ++c) known.insert(className(true, c));
  for (const std::string& name : only) {
    if (!known.count(name)) {
      std::fprintf(stderr, "%s: no class named \"%s\"\n", argv[0], name.c_str());
      return 2;
    }
  }
  if (out.empty() || last < first || count < 1 || s < 32) {
    std::fprintf(stderr, "usage: %s --out DIR --seeds FIRST-LAST [--count N] [--size S] [--threads N] [--negatives SHARE] [--long-side L] [--classes NAME,NAME…]\n", argv[0]);
    return 2;
  }
  cv::setNumThreads(1);
  std::vector<Job> jobs;
  std::mt19937_64 pick(first * 7919 + last);
  std::uniform_real_distribution<double> u(0, 1);
  for (uint64_t seed = first; seed <= last; ++seed) {
    for (int second = 0; second < 2; ++second) {
      const int classes = second ? kFieldClassCount : kSceneClassCount;
      for (int c = 0; c < classes; ++c) {
        // The negative draws go on for classes left out, so that a class's photos are the same
        // whichever classes are rendered beside it.
        const bool wanted = only.empty() || only.count(className(second == 1, c));
        for (int i = 0; i < count; ++i) {
          const bool negative = u(pick) < negatives;
          if (wanted) jobs.push_back({second == 1, seed, c, i, negative});
        }
      }
    }
  }
  std::filesystem::create_directories(out);
  const size_t imageBytes = static_cast<size_t>(s) * s * 3, maskBytes = static_cast<size_t>(s) * s;
  std::vector<uchar> images(jobs.size() * imageBytes), masks(jobs.size() * maskBytes), others(jobs.size() * maskBytes);
  std::vector<char> negativeDone(jobs.size(), 0);
  std::atomic<size_t> done{0};
  runJobs(threads, jobs.size(), [&](size_t j) {
    const Job& job = jobs[j];
    Scene scene = generateSceneOf(job.second, job.seed, job.cls, job.index, longSide, longSide * 9 / 16);
    cv::Mat photo = throughJPEG(scene);
    cv::Rect crop(0, 0, photo.cols, photo.rows);
    if (job.negative) {
      std::mt19937_64 rng(job.seed * 1000003 + job.cls * 1009 + job.index);
      if (cv::Rect r = deskCrop(scene, rng); r.area() > 0) crop = r, negativeDone[j] = 1;
    }
    cv::Mat small, rgb;
    cv::resize(photo(crop), small, cv::Size(s, s), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, rgb, cv::COLOR_BGR2RGB);
    std::copy(rgb.data, rgb.data + imageBytes, images.begin() + j * imageBytes);
    cv::Mat page = cv::Mat::zeros(s, s, CV_8U), under = cv::Mat::zeros(s, s, CV_8U);
    if (!negativeDone[j]) {
      page = pageMask(scene.corners, photo.size(), s, crop);
      std::copy(page.data, page.data + maskBytes, masks.begin() + j * maskBytes);
    }
    for (const auto& sheet : scene.under) cv::max(under, pageMask(sheet, photo.size(), s, crop), under);
    under -= page;  // saturating: where the page lies over a sheet, it is the page
    std::copy(under.data, under.data + maskBytes, others.begin() + j * maskBytes);
    if (size_t n = ++done; n % 500 == 0) std::fprintf(stderr, "%zu / %zu\n", n, jobs.size());
  });
  std::ofstream(out + "/images.u8", std::ios::binary).write(reinterpret_cast<const char*>(images.data()), images.size());
  std::ofstream(out + "/masks.u8", std::ios::binary).write(reinterpret_cast<const char*>(masks.data()), masks.size());
  std::ofstream(out + "/others.u8", std::ios::binary).write(reinterpret_cast<const char*>(others.data()), others.size());
  std::ofstream index(out + "/index.tsv");
  index << "size\t" << s << "\n";
  for (size_t j = 0; j < jobs.size(); ++j) {
    const Job& job = jobs[j];
    index << j << '\t' << (job.second ? "second" : "first") << '\t' << job.seed << '\t'
          << className(job.second, job.cls)
          << '\t' << job.index << '\t' << int(negativeDone[j]) << '\n';
  }
  std::printf("%zu entries of %dx%d in %s\n", jobs.size(), s, s, out.c_str());
  return 0;
}
