// The WebDAV session against Apache httpd with mod_dav on loopback, each step paired with curl
// doing the same against the same server in the same iteration:
//   Upload     20 MB, the session's PUT streamed from disk      vs `curl -T`
//   Download   20 MB, the session's GET into a file              vs `curl -o`
//   Listing    a folder of 2,000 entries, request and reading    vs `curl -X PROPFIND` (Depth 1)
//   Memory     peak resident growth while 100 MB go up and come back (streamed: far below it)
// Each iteration's figure is ours / curl's, the counter "ratio" their median; both run with
// Basic authorisation already chosen (the session's first request learns the scheme).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

#include "Skanvo/sharing/HXInternetPasswordKeychainItem.h"
#include "Skanvo/sharing/HXSessionManager.h"
#include "Skanvo/sharing/HXWebDavSession.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/security/SKKeychain.h"
#include "platform/testing/ApacheDavServer.h"
#include "platform/testing/TempHome.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Receives the session's callbacks and lets a benchmark block until one arrives. Success and
// failure both raise done, so a failed step ends the wait at once instead of running into the
// timeout. failed is never cleared: after one failure each later wait() on the same object returns
// false.
struct Waiter : HXSessionDelegate {
  int done = 0;
  bool failed = false;
  // Size of the last directory listing delivered; List2000 checks it once list() has returned.
  std::size_t listed = 0;
  void sessionLoadedDirectory(HXSession&, const std::vector<HXAttributesPtr>& contents) override {
    listed = contents.size();
    ++done;
  }
  void sessionLoadDirectoryFailedWithError(HXSession&, const NSError&) override { failed = true, ++done; }
  void sessionUploadedFileWithAttributesToFileWithAttributes(HXSession&, const HXAttributesPtr&,
                                                             const HXAttributesPtr&) override { ++done; }
  void sessionUploadFileWithAttributesToFileWithAttributesFailedWithError(HXSession&, const HXAttributesPtr&,
                                                                          const HXAttributesPtr&,
                                                                          const std::optional<NSError>&) override {
    failed = true, ++done;
  }
  void sessionDownloadedFileWithAttributesToFileWithAttributes(HXSession&, const HXAttributesPtr&,
                                                               const HXAttributesPtr&) override { ++done; }
  void sessionDownloadFileWithAttributesToFileWithAttributesFailedWithError(HXSession&, const HXAttributesPtr&,
                                                                            const HXAttributesPtr&,
                                                                            const std::optional<NSError>&) override {
    failed = true, ++done;
  }
  // Call this straight after starting one operation. It notes the count, then runs the main loop
  // until the count rises or 300 seconds pass, so the callback has to arrive while the loop runs:
  // one delivered before this call is already in before and would not end the wait.
  bool wait() {
    int before = done;
    return MainRunLoop::runUntil([&] { return done > before; }, 300) && !failed;
  }
};

struct Fixture {
  // Members are built in this order and destroyed in reverse, so the temporary home exists before
  // the server starts and outlives it.
  TempHome home;
  ApacheDavServer server{"joe", "pw"};
  std::shared_ptr<HXWebDavSession> session;
  std::shared_ptr<Waiter> waiter = std::make_shared<Waiter>();
  fs::path big, huge;

  Fixture() {
    SKKeychain::sharedKeychain().reload();
    // Returning here leaves session null, which the benchmarks test before using it in order to
    // skip rather than crash. The same holds if the keychain item cannot be saved.
    if (!server.available()) return;
    HXInternetPasswordKeychainItem item("joe", HXServiceTypeWebDAV);
    item.setServer("127.0.0.1");
    item.setProtocol(kSecAttrProtocolHTTP);
    item.setPort(server.port());
    item.setPath("/dav");
    item.setPassword("pw");
    if (!item.save().ok()) return;
    // The session is made from the item looked up again by account and type, so the save above has
    // to come first.
    session = std::dynamic_pointer_cast<HXWebDavSession>(HXSessionManager::sharedManager().sessionFromKeychainItem(
        HXInternetPasswordKeychainItem::findItemForAccountOfType("joe", HXServiceTypeWebDAV)));
    big = home.scratch() / "big.bin";
    huge = home.scratch() / "huge.bin";
    // 20u << 20 is 20,971,520 bytes, exactly 40 of the 512 KB blocks writeRandom writes; the 100
    // MB file takes 200.
    writeRandom(big, 20u << 20);
    writeRandom(huge, 100u << 20);
    fs::create_directories(server.root() / "many");
    // Each file holds just its own number, so the listing's cost lies in the count of entries, not
    // their contents. The names contain spaces, which a URL has to carry escaped.
    for (int i = 0; i < 2000; ++i) std::ofstream(server.root() / "many" / ("scan " + std::to_string(i) + ".pdf")) << i;
    // The first request learns the server's scheme.
    session->loadDirectoryWithAttributesDelegate(root(), waiter);
    // The result is not tested here, but a failure stays recorded in the waiter and makes the
    // later steps report failure.
    waiter->wait();
  }

  // Writes whole blocks of 65,536 words of 8 bytes, so a size that is no multiple of 524,288 is
  // rounded up. The fixed seed gives the same bytes in every run, and the larger file begins with
  // the contents of the smaller.
  static void writeRandom(const fs::path& path, std::size_t size) {
    std::mt19937_64 random(7);
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 16);
    for (std::size_t written = 0; written < size; written += block.size() * 8) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }

  HXAttributesPtr root() const { return session->baseAttributesWithURL(*session->rootURL()); }

  // Starts the PUT and blocks until its callback. The session must not be null, as root()
  // dereferences it.
  bool upload(const fs::path& file, const std::string& name) {
    auto source = HXMakeAttributes({{kHXResourceURLKey, URL::fileURLWithPath(file.string()).absoluteString()},
                                    {kHXFileSizeKey, static_cast<long long>(fs::file_size(file))}});
    auto destination = session->uploadAttributesWithFilenameBaseAttributes(name, *root());
    session->uploadFileWihAttributesToDestinationWithAttrbutesDelegate(source, destination, waiter);
    return waiter->wait();
  }

  bool download(const std::string& name, const fs::path& to) {
    auto source = HXMakeAttributes({{kHXResourceURLKey, *session->rootURL() + name}});
    auto destination = HXMakeAttributes({{kHXResourceURLKey, URL::fileURLWithPath(to.string()).absoluteString()}});
    session->downloadFileWithAttributesToDestinationWithAttributesDelegate(source, destination, waiter);
    return waiter->wait();
  }

  bool list(const std::string& folder) {
    session->loadDirectoryWithAttributesDelegate(session->baseAttributesWithURL(*session->rootURL() + folder), waiter);
    return waiter->wait();
  }

  // Returns zero on success; -f turns an HTTP error status into a non-zero exit. --basic sends the
  // credentials with the first request, without probing for the scheme. The string goes through
  // the shell, so callers quote what needs it, and the time measured includes starting the
  // process.
  int curl(const std::string& arguments) const {
    return std::system(("curl -s -f --basic -u joe:pw " + arguments + " >/dev/null").c_str());
  }
};

Fixture* sharedFixture = nullptr;

// The server is stopped when the program ends, however the benchmarks finish.
Fixture& fixture() {
  // Built on first use, outside any timed loop, so the setup does not count towards a figure.
  if (!sharedFixture) {
    sharedFixture = new Fixture;
    std::atexit([] {
      delete sharedFixture;
      sharedFixture = nullptr;
    });
  }
  return *sharedFixture;
}

// A failed step gives -1, which no real duration can equal because the clock is steady.
double secondsOf(const std::function<bool()>& step) {
  auto start = Clock::now();
  if (!step()) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs ours and the peer alternately, reporting ours as the time and the median ratio.
void paired(benchmark::State& state, const std::function<bool()>& ours, const std::function<bool()>& peer) {
  Fixture& f = fixture();
  if (!f.session) {
    state.SkipWithError(("no Apache: " + f.server.whyUnavailable()).c_str());
    return;
  }
  std::vector<double> ratios, oursTimes, peerTimes;
  for (auto _ : state) {
    double a = secondsOf(ours);
    double b = secondsOf(peer);
    if (a < 0 || b < 0) {
      state.SkipWithError("a transfer failed");
      return;
    }
    // Only our time is reported to the library, which is why benchmarks using this are registered
    // with UseManualTime.
    state.SetIterationTime(a);
    oursTimes.push_back(a);
    peerTimes.push_back(b);
    ratios.push_back(a / b);
  }
  // Takes a copy, so sorting leaves the caller's order alone. Seven values give index 3, the true
  // middle; an even count would give the upper of the two middle ones.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["ours_ms"] = median(oursTimes) * 1000;
  state.counters["curl_ms"] = median(peerTimes) * 1000;
  // The median of the per-iteration ratios, which can differ from ours_ms / curl_ms because the
  // two medians may come from different iterations.
  state.counters["ratio"] = median(ratios);
}

void Upload20MB(benchmark::State& state) {
  Fixture& f = fixture();
  // The two sides write to different names, so neither replaces the other's file.
  paired(state, [&] { return f.upload(f.big, "ours.bin"); },
         [&] { return f.curl("-T " + f.big.string() + " " + f.server.url() + "curl.bin") == 0; });
}

void Download20MB(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path oursTo = f.home.scratch() / "ours-down.bin", curlTo = f.home.scratch() / "curl-down.bin";
  // Both sides fetch this one file. The session is tested first because upload() needs it; without
  // one, paired() reports the skip.
  if (f.session && !f.upload(f.big, "source.bin")) return state.SkipWithError("no source file");
  paired(state, [&] { return f.download("source.bin", oursTo); },
         [&] { return f.curl("-o " + curlTo.string() + " " + f.server.url() + "source.bin") == 0; });
}

void List2000(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<D:propfind xmlns:D=\"DAV:\"><D:allprop/></D:propfind>";
  // The count must be exactly 2,000, so a partial listing counts as a failed step rather than a
  // fast one.
  paired(state, [&] { return f.list("many/") && f.waiter->listed == 2000; },
         [&] {
           return f.curl("-X PROPFIND -H 'Depth: 1' -H 'Content-Type: application/xml' --data '" + body + "' -o /dev/null " +
                         f.server.url() + "many/") == 0;
         });
}

// The reading step alone: the 2,000-entry reply, fetched once, turned into entries.
void ReadListingReply2000(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.session) return state.SkipWithError("no Apache");
  const fs::path saved = f.home.scratch() / "listing.xml";
  if (f.curl("-X PROPFIND -H 'Depth: 1' -o " + saved.string() + " " + f.server.url() + "many/") != 0)
    return state.SkipWithError("no listing");
  std::ifstream in(saved, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PlistData body(text.begin(), text.end());
  auto folder = f.session->baseAttributesWithURL(*f.session->rootURL() + "many/");
  for (auto _ : state) {
    // Parsing works on the reply in memory, so neither network nor disk enters the time.
    auto contents = f.session->contentsOfListingReply(body, *folder);
    if (!contents || contents->size() != 2000) return state.SkipWithError("wrong reading");
    benchmark::DoNotOptimize(contents);
  }
  state.counters["reply_KB"] = static_cast<double>(body.size()) / 1024.0;
}

// The process's highest resident size so far, in kilobytes on Linux. It never falls, and
// RUSAGE_SELF leaves out child processes such as curl.
long peakKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void MemoryOf100MB(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.session) return state.SkipWithError("no Apache");
  // Warm: 20 MB up and back first, so what follows shows only what a larger file adds.
  (void)f.upload(f.big, "warm.bin");
  (void)f.download("warm.bin", f.home.scratch() / "warm-down.bin");
  long before = peakKilobytes();
  for (auto _ : state) {
    if (!f.upload(f.huge, "huge.bin") || !f.download("huge.bin", f.home.scratch() / "huge-down.bin"))
      return state.SkipWithError("a transfer failed");
  }
  // Growth shows only above the peak already reached: from 60,000 to 70,240 KB would read as 10
  // MB.
  state.counters["peak_growth_MB"] = static_cast<double>(peakKilobytes() - before) / 1024.0;
  state.counters["file_MB"] = 100;
}

}  // namespace

BENCHMARK(Upload20MB)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(Download20MB)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(List2000)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadListingReply2000)->Unit(benchmark::kMillisecond);
// One iteration is enough, since a repeat could not lower the peak.
BENCHMARK(MemoryOf100MB)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
