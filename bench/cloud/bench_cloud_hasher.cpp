// Fingerprints of a 1 GiB file by each method against OpenSSL's own command-line digest of the
// same file, timed in the same iteration, so the ratio survives a noisy machine.
//
// The file is sparse (made with ftruncate in a private temporary folder, deleted at the end), so
// every run reads the same bytes from the page cache and the figure is the digest work itself.
// Counters: "peer_s" the `openssl dgst` wall time per iteration, "ratio" the median of ours / peer over the iterations, and
// "rss_growth_MiB" how far the process's peak resident size grew while hashing (flat memory).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "HXCloud/core/HXCloudFileHasher.h"

namespace {

std::filesystem::path gFile;

double seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs `openssl dgst -<digest>` on the file and returns its wall time; aborts when it fails.
double opensslDigest(const char* digest) {
  std::string command = std::string("openssl dgst -") + digest + " '" + gFile.string() + "' > /dev/null";
  auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "openssl dgst failed\n");
    std::abort();
  }
  return seconds(start);
}

// Each iteration times ours and the peer back to back (alternating which goes first); the ratio
// reported is the median of the per-iteration ratios, which a burst of load on the machine moves
// least.
template <typename Ours>
void compare(benchmark::State& state, const char* peerDigest, Ours ours) {
  std::vector<double> ratios;
  double peerTotal = 0;
  long rssBefore = peakRssKiB();
  for (auto _ : state) {
    bool peerFirst = ratios.size() % 2 == 1;
    double peer = peerFirst ? opensslDigest(peerDigest) : 0;
    auto start = std::chrono::steady_clock::now();
    auto hash = ours();
    double took = seconds(start);
    if (!hash.ok()) state.SkipWithError("hash failed");
    benchmark::DoNotOptimize(hash);
    state.SetIterationTime(took);
    if (!peerFirst) peer = opensslDigest(peerDigest);
    peerTotal += peer;
    ratios.push_back(took / peer);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["peer_s"] = peerTotal / state.iterations();
  state.counters["ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  state.counters["rss_growth_MiB"] = (peakRssKiB() - rssBefore) / 1024.0;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(gFile)));
}

void BM_MD5(benchmark::State& state) {
  compare(state, "md5", [] { return HXCloudFileHasher::shared().md5HashOfFile(gFile); });
}
void BM_SHA1(benchmark::State& state) {
  compare(state, "sha1", [] { return HXCloudFileHasher::shared().sha1HashOfFile(gFile); });
}
// A plain SHA-256 of the file: the floor of the content hash.
void BM_SHA256(benchmark::State& state) {
  compare(state, "sha256", [] { return HXCloudFileHasher::shared().sha256HashOfFile(gFile); });
}
// The content hash against OpenSSL's plain SHA-256 of the file (and BM_SHA256 above).
void BM_ContentHash(benchmark::State& state) {
  compare(state, "sha256", [] { return HXCloudFileHasher::shared().dropboxHashOfFile(gFile); });
}

BENCHMARK(BM_MD5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_SHA1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_SHA256)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_ContentHash)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

int main(int argc, char** argv) {
  std::string pattern = (std::filesystem::temp_directory_path() / "skanvo-hash-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  std::filesystem::path dir = pattern;
  gFile = dir / "one-gib.bin";
  int fd = ::open(gFile.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
  bool made = fd >= 0 && ::ftruncate(fd, 1LL << 30) == 0;
  if (fd >= 0) ::close(fd);
  int status = 1;
  if (made) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    status = 0;
  }
  std::filesystem::remove_all(dir);
  return status;
}
