// The Wi-Fi download server against its floor and its peer, in one run.
//
// Goals:
// - 32 clients downloading the PDF of the same 20-page document at once (the document changed
//   just before, so the round includes its export): all done within 3 × one export of that PDF
//   (the floor, BM_OneExportOfThePDF); the server's peak memory flat across rounds.
// - The page for 1,000 documents served in at most 2 × the time Python's `http.server` takes to
//   serve a file of the same size (the peer, BM_PythonServesAFileOfThePageSize).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Skanvo/core/CloudManager.h"
#include "Skanvo/core/SVDocument.h"
#include "Skanvo/sharing/SVDocument+Export.h"
#include "Skanvo/sharing/SVHTTPServer.h"
#include "Skanvo/sharing/tests/RawHTTPClient.h"
#include "bench/common/BenchJPEG.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/DispatchBlockingScope.h"
#include "platform/dispatch/MainRunLoop.h"

namespace fs = std::filesystem;

namespace {

fs::path gRoot;
constexpr int kPages = 20;
constexpr int kClients = 32;
constexpr int kListed = 1000;

bool wait(const std::function<void(UIDocument::CompletionHandler)>& op) {
  std::optional<bool> result;
  op([&](bool ok) { result = ok; });
  MainRunLoop::runUntil([&] { return result.has_value(); }, 60);
  return result.value_or(false);
}

fs::path documents() { return CloudManager::sharedManager().documentsDirectoryURL().path(); }

// "Letter.skanvo": 20 letter pages, each enhanced image a JPEG of its own (about 300 KB), saved
// and closed; and 1,000 further packages for the page to list.
void makeDocuments() {
  static bool made = false;
  if (made) return;
  made = true;
  auto d = std::make_shared<SVDocument>(URL::fileURLWithPath((documents() / "Letter.skanvo").string(), true));
  wait([&](auto c) { d->saveToURLForSaveOperationCompletionHandler(d->fileURL(), UIDocumentSaveOperation::ForCreating, c); });
  for (int i = 0; i < kPages; ++i) {
    const fs::path jpeg = benchWriteJPEG(gRoot / ("page" + std::to_string(i) + ".jpg"), 1530, 1980);
    const long index = d->addPage().value();
    if (!d->setImageURLOfTypeForPage(URL::fileURLWithPath(jpeg.string()), kSVImageTypeEnhanced, index)) std::abort();
    d->setPaperSizeOfUnitsForPage(CGSizeMake(8.5, 11), "inches", index);
  }
  wait([&](auto c) { d->saveWithCompletionHandler(c); });
  wait([&](auto c) { d->closeWithCompletionHandler(c); });
  for (int i = 0; i < kListed; ++i) fs::create_directories(documents() / ("Scan " + std::to_string(i) + " & <notes>.skanvo"));
}

std::shared_ptr<SVHTTPServer> server() {
  static std::shared_ptr<SVHTTPServer> s = [] {
    auto made = std::make_shared<SVHTTPServer>();
    made->setListenAddress("127.0.0.1");
    made->setListenPort(0);
    if (!made->startServer()) std::abort();
    return made;
  }();
  return s;
}

long maxRSSKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The floor: one export of the document's PDF.
void BM_OneExportOfThePDF(benchmark::State& state) {
  makeDocuments();
  auto d = std::make_shared<SVDocument>(URL::fileURLWithPath((documents() / "Letter.skanvo").string(), true));
  if (!wait([&](auto c) { d->openWithCompletionHandler(c); })) return state.SkipWithError("no document");
  const fs::path folder = gRoot / "floor";
  fs::create_directories(folder);
  for (auto _ : state) {
    auto pdf = SVDocument_Export::createPDFInFolder(*d, folder.string());
    if (!pdf) return state.SkipWithError(pdf.error().message.c_str());
  }
  wait([&](auto c) { d->closeWithCompletionHandler(c); });
}
BENCHMARK(BM_OneExportOfThePDF)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// 32 clients at once after each change of the document: one export, 32 downloads of it.
void BM_ThirtyTwoClientsDownloadThePDF(benchmark::State& state) {
  makeDocuments();
  const int port = server()->port();
  const fs::path index = documents() / "Letter.skanvo" / kSVDocumentIndexFileName;
  long rssAfterFirst = 0;
  std::atomic<std::uint64_t> bytes{0};
  for (auto _ : state) {
    state.PauseTiming();
    ::utime(index.c_str(), nullptr);  // a changed document: the round includes its export
    ::usleep(20000);
    state.ResumeTiming();
    auto left = std::make_shared<std::atomic<int>>(kClients);
    auto failed = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < kClients; ++i)
      DispatchQueue::global()->async([=, &bytes] {
        DispatchBlockingScope blocking;
        const auto answer = raw_http::request(port, "GET", "/Letter.pdf", 120, false);
        if (answer.status != 200) ++*failed;
        bytes += answer.bodySize;
        --*left;
      });
    MainRunLoop::runUntil([&] { return left->load() == 0; }, 300);
    if (failed->load()) return state.SkipWithError("a download failed");
    if (!rssAfterFirst) rssAfterFirst = maxRSSKilobytes();
  }
  state.counters["peak_rss_MB"] = maxRSSKilobytes() / 1024.0;
  state.counters["peak_rss_growth_after_round_1_MB"] = (maxRSSKilobytes() - rssAfterFirst) / 1024.0;
  state.counters["exports"] = static_cast<double>(server()->connection()->downloads().exportsMade());
  state.counters["MB_per_round"] = bytes.load() / 1048576.0 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ThirtyTwoClientsDownloadThePDF)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

std::string gPageBody;

// Where the page's time goes: the rendering alone, without the network.
void BM_RenderThePageOfAThousandDocuments(benchmark::State& state) {
  makeDocuments();
  for (auto _ : state) benchmark::DoNotOptimize(server()->connection()->renderPage());
}
BENCHMARK(BM_RenderThePageOfAThousandDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();

// One client alone: what a download costs without the others.
void BM_OneClientDownloadsThePDF(benchmark::State& state) {
  makeDocuments();
  const int port = server()->port();
  for (auto _ : state) {
    std::atomic<bool> done{false};
    int status = 0;
    DispatchQueue::global()->async([&] {
      status = raw_http::request(port, "GET", "/Letter.pdf", 120, false).status;
      done = true;
    });
    MainRunLoop::runUntil([&] { return done.load(); }, 60);
    if (status != 200) return state.SkipWithError("the download failed");
  }
}
BENCHMARK(BM_OneClientDownloadsThePDF)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThePageOfAThousandDocuments(benchmark::State& state) {
  makeDocuments();
  const int port = server()->port();
  // Asked from this thread, exactly as the peer is: the page needs nothing of the main queue
  // (waiting in MainRunLoop::runUntil would add its polling interval to every request).
  for (auto _ : state) {
    const auto answer = raw_http::request(port, "GET", "/");
    if (answer.status != 200) return state.SkipWithError("the page was not served");
    gPageBody = answer.body;
  }
  state.counters["page_KB"] = gPageBody.size() / 1024.0;
}
BENCHMARK(BM_ThePageOfAThousandDocuments)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The peer: `python3 -m http.server` serving a file of the page's size, asked the same way.
void BM_PythonServesAFileOfThePageSize(benchmark::State& state) {
  if (gPageBody.empty()) return state.SkipWithError("run the page benchmark first");
  const fs::path folder = gRoot / "python";
  fs::create_directories(folder);
  std::ofstream(folder / "page.html", std::ios::binary) << gPageBody;
  int out[2];
  if (::pipe(out) != 0) return state.SkipWithError("no pipe");
  const pid_t python = ::fork();
  if (python == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);  // its log line per request
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    ::execlp("python3", "python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "0", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  FILE* said = ::fdopen(out[0], "r");
  char text[256] = {};
  int port = 0;
  const char* at = said && std::fgets(text, sizeof text, said) ? std::strstr(text, "port ") : nullptr;
  if (!at || std::sscanf(at, "port %d", &port) != 1) {
    ::kill(python, SIGTERM);
    ::waitpid(python, nullptr, 0);
    return state.SkipWithError("python3 -m http.server did not start");
  }
  for (auto _ : state) {
    const auto answer = raw_http::request(port, "GET", "/page.html");
    if (answer.status != 200) {
      state.SkipWithError("python did not serve the file");
      break;
    }
  }
  ::kill(python, SIGTERM);
  ::waitpid(python, nullptr, 0);
  std::fclose(said);
}
BENCHMARK(BM_PythonServesAFileOfThePageSize)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  std::string pattern = (fs::temp_directory_path() / "skanvo-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  gRoot = pattern;
  ::setenv("SKANVO_HOME", (gRoot / "home").c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  server()->stopServer();  // before its folders go
  fs::remove_all(gRoot);
  return 0;
}
