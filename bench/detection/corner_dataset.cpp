// bench/detection/corner_dataset.cpp — writes corner patches of both generators' photos, with
// where the page's own corner lies in each, for training the corner refiner.
//
//   corner_dataset --out DIR --seeds FIRST-LAST [--count N] [--threads N] [--resources DIR]
//
// Every photo is written as the camera writes it (JPEG, EXIF orientation), read back as the
// corner editor reads it (the upright picture, longer side 1600), and the still path's page is
// found on it with the shipped segmenter. Patches are cut around three kinds of corner:
// the still path's own (where it found a page near the true one), the true corners moved at
// random by up to a sixth of the page's mean side, and, for stacks and piles, the corners of the
// sheets under the page. A patch whose true corner lies outside it is not written.
//
// DIR receives patches.u8 (entries × side × side × 3, RGB), targets.f32 (entries × 2: the true
// corner in patch pixels) and index.tsv (number, generator, seed, class, index, corner, kind).
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/detection/BenchSupport.h"
#include "bench/detection/FieldScenes.h"
#include "bench/detection/SceneGenerator.h"
#include "platform/imageio/ImageIO.h"
#include "platform/vision/SKCornerRefiner.h"
#include "platform/vision/SKPageSegmenter.h"

namespace {

struct Job {
  bool second;
  uint64_t seed;
  int cls, index;
};

using Quad = std::array<CGPoint, 4>;

double meanSide(const Quad& q) {
  double s = 0;
  for (int i = 0; i < 4; ++i) s += std::hypot(q[(i + 1) % 4].x - q[i].x, q[(i + 1) % 4].y - q[i].y);
  return s / 4;
}

// `q` turned so that its corner k lies nearest the truth's corner k.
Quad matched(const Quad& q, const Quad& truth) {
  int best = 0;
  double bestCost = 1e300;
  for (int shift = 0; shift < 4; ++shift) {
    double cost = 0;
    for (int i = 0; i < 4; ++i) cost += std::hypot(q[(i + shift) % 4].x - truth[i].x, q[(i + shift) % 4].y - truth[i].y);
    if (cost < bestCost) bestCost = cost, best = shift;
  }
  Quad out;
  for (int i = 0; i < 4; ++i) out[i] = q[(i + best) % 4];
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, resources = "resources";
  uint64_t first = 0, last = 0;
  int count = 2;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--out") out = argv[i + 1];
    else if (a == "--seeds") std::sscanf(argv[i + 1], "%lu-%lu", &first, &last);
    else if (a == "--count") count = std::atoi(argv[i + 1]);
    else if (a == "--threads") threads = static_cast<unsigned>(std::max(1, std::atoi(argv[i + 1])));
    else if (a == "--resources") resources = argv[i + 1];
  }
  if (out.empty() || last < first || count < 1) {
    std::fprintf(stderr, "usage: %s --out DIR --seeds FIRST-LAST [--count N] [--threads N] [--resources DIR]\n", argv[0]);
    return 2;
  }
  SKPageSegmenter::loadNetworkCode();
  auto segmenter = SKPageSegmenter::load((std::filesystem::path(resources) / "SKPageSegmenter.onnx").string());
  if (!segmenter) {
    std::fprintf(stderr, "%s\n", segmenter.error().message.c_str());
    return 1;
  }
  cv::setNumThreads(1);
  std::vector<Job> jobs;
  for (uint64_t seed = first; seed <= last; ++seed)
    for (int second = 0; second < 2; ++second)
      for (int c = 0; c < (second ? kFieldClassCount : kSceneClassCount); ++c)
        for (int i = 0; i < count; ++i) jobs.push_back({second == 1, seed, c, i});
  std::filesystem::create_directories(out);
  const std::filesystem::path scratch = std::filesystem::path(out) / "photos";
  std::filesystem::create_directories(scratch);
  constexpr int n = kSKCornerPatchSide;
  std::ofstream patches(out + "/patches.u8", std::ios::binary), targets(out + "/targets.f32", std::ios::binary),
      index(out + "/index.tsv");
  index << "side\t" << n << "\n";
  // Each photo's patches, written in the photos' order once all are cut, so that the files are
  // the same however the threads ran.
  struct Cut {
    std::vector<uchar> bytes;
    std::vector<float> where;
    std::vector<std::string> lines;
  };
  std::vector<Cut> cuts(jobs.size());
  std::atomic<size_t> done{0};
  runJobs(threads, jobs.size(), [&](size_t j) {
    const Job& job = jobs[j];
    Scene scene = generateSceneOf(job.second, job.seed, job.cls, job.index, 1920, 1080);
    const std::string name = sceneClassNameOf(job.second, job.cls);
    const std::string file = (scratch / (std::to_string(j) + ".jpg")).string();
    if (!writeSceneJPEG(scene, file)) return;
    auto source = CGImageSource::createWithPath(file);
    std::filesystem::remove(file);
    if (!source) return;
    auto thumbnail = (*source)->createThumbnail({1600, true, false});
    if (!thumbnail) return;
    const Bitmap& picture = **thumbnail;
    const double kx = static_cast<double>(picture.width()) / scene.upright.cols;
    const double ky = static_cast<double>(picture.height()) / scene.upright.rows;
    auto toPicture = [&](const std::array<cv::Point2d, 4>& q) {
      Quad out;
      for (int i = 0; i < 4; ++i) out[i] = CGPointMake((q[i].x + 0.5) * kx - 0.5, (q[i].y + 0.5) * ky - 0.5);
      return out;
    };
    const Quad truth = toPicture(scene.corners);
    const double side = meanSide(truth);
    std::vector<std::pair<Quad, char>> coarse;
    auto found = SKDetectPagesLearned(picture, SKStillImageSettings(), segmenter->get());
    if (!found.empty()) coarse.emplace_back(matched(found.front().corners, truth), 'f');
    std::mt19937_64 rng(job.seed * 1000003 + job.cls * 1009 + job.index * 7 + job.second);
    std::uniform_real_distribution<double> u(0, 1);
    for (int k = 0; k < 2; ++k) {
      Quad q = truth;
      for (CGPoint& p : q) {
        const double r = side / 6 * std::sqrt(u(rng)), a = 2 * M_PI * u(rng);
        p.x += r * std::cos(a), p.y += r * std::sin(a);
      }
      coarse.emplace_back(q, 'j');
    }
    for (const auto& sheet : scene.under) coarse.emplace_back(matched(toPicture(sheet), truth), 'u');
    auto& [bytes, where, lines] = cuts[j];
    for (const auto& [q, kind] : coarse) {
      for (int i = 0; i < 4; ++i) {
        const SKCornerPatchFrame frame = SKCornerPatchFrameOf(q, i);
        const CGPoint target = frame.toPatch(truth[i]);
        if (target.x < 0 || target.y < 0 || target.x > n - 1 || target.y > n - 1) continue;
        const cv::Mat patch = SKCornerPatch(picture, frame);
        bytes.insert(bytes.end(), patch.data, patch.data + n * n * 3);
        where.push_back(static_cast<float>(target.x));
        where.push_back(static_cast<float>(target.y));
        lines.push_back(std::string(job.second ? "second" : "first") + '\t' + std::to_string(job.seed) + '\t' + name + '\t' +
                        std::to_string(job.index) + '\t' + std::to_string(i) + '\t' + kind);
      }
    }
    if (size_t d = ++done; d % 500 == 0) std::fprintf(stderr, "%zu / %zu\n", d, jobs.size());
  });
  std::filesystem::remove_all(scratch);
  size_t entries = 0;
  for (const Cut& cut : cuts) {
    patches.write(reinterpret_cast<const char*>(cut.bytes.data()), static_cast<std::streamsize>(cut.bytes.size()));
    targets.write(reinterpret_cast<const char*>(cut.where.data()), static_cast<std::streamsize>(cut.where.size() * sizeof(float)));
    for (const std::string& line : cut.lines) index << entries++ << '\t' << line << '\n';
  }
  std::printf("%zu patches of %dx%d from %zu photos in %s\n", entries, n, n, jobs.size(), out.c_str());
  return 0;
}
