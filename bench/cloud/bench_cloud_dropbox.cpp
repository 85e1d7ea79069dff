// Dropbox session against the loopback Dropbox fake:
//
// 1. Upload of a large file (default 200 MB, over the 150 MB single-request limit, so it goes up
//    in an upload session) through HXCloudDropboxSession, against `curl --data-binary @file` of
//    the same file to the same fake (one upload_session/start carrying the whole file, then the
//    finish that commits it, so the fake does the same storing and hashing for both). The fake
//    runs in a child process, so this process's peak resident size is the session's alone: it is
//    measured as VmHWM (reset through /proc/self/clear_refs) above the VmRSS before the upload.
// 2. A move of 100 uploaded files: the batch move (one request plus job checks) and the move
//    fan-out the other services use (one move_v2 each), both counting the requests the fake
//    answers at once and the reports the session gives.
//
//   bench_cloud_dropbox [--megabytes N] [--files N] [--rounds N]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "HXCloud/services/HXCloudDropboxSession.h"
#include "HXCloud/testing/HXCloudDropboxFake.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Reads one figure from lines such as "VmRSS:     5120 kB": the field is passed with its colon,
// atol skips the padding and stops at the unit, giving 5120. A field that is not there gives 0.
long statusKilobytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

// On Linux, writing 5 sets the recorded peak back to the present resident size. The temporary
// stream is closed at the end of the statement, so the reset has taken place when the function
// returns.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Turns the session's callbacks into something the main thread can block on. The counter is never
// reset, so each upload or move needs a waiter of its own, and a second report for one operation
// shows up in the count.
struct Waiter : HXCloudSessionDelegate {
  std::mutex mutex;
  std::condition_variable changed;
  int answers = 0;
  bool ok = false;
  std::size_t moved = 0;
  void done(bool success) {
    std::lock_guard lock(mutex);
    ++answers;
    ok = success;
    changed.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    // The predicate covers a report that arrives before the wait begins, and wakeups without a
    // report.
    changed.wait(lock, [&] { return answers > 0; });
  }
  void cloudSessionDidUploadFile(const HXCloudSessionPtr&, const HXCloudFilePtr&) override { done(true); }
  void cloudSessionUploadFailedForFile(const HXCloudSessionPtr&, const HXCloudFilePtr&, const HXCloudErrorPtr& e) override {
    std::fprintf(stderr, "upload failed: %s\n", e->getErrorCode().c_str());
    done(false);
  }
  void cloudSessionDidMoveFiles(const HXCloudSessionPtr&, const std::vector<HXCloudFilePtr>& m,
                                const std::vector<HXCloudFilePtr>&) override {
    // Written before done() takes the lock; releasing that lock is what makes the value visible to
    // the thread returning from wait().
    moved = m.size();
    done(true);
  }
};

std::shared_ptr<HXCloudDropboxClient> clientFor(const std::string& api, const std::string& content) {
  // Both texts must be valid URLs, since the parsed results are dereferenced directly.
  return std::make_shared<HXCloudDropboxClient>(HXCloudDropboxFake::kAccessToken, *URL::URLWithString(api),
                                                *URL::URLWithString(content));
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The child: serves a fake until its control pipe closes.
[[noreturn]] void serveFake(int report, int control) {
  {
    // Built after the fork and in an inner scope: its memory belongs to the child alone, and its
    // destructor runs before _Exit, which would skip it.
    HXCloudDropboxFake fake;
    std::string urls = fake.apiURL() + "\n" + fake.contentURL() + "\n";
    // The parent reads until end of input, so closing this end after the write is what lets it go
    // on.
    if (::write(report, urls.data(), urls.size()) < 0) std::_Exit(1);
    ::close(report);
    char byte;
    // read returns 0 once the last write end is closed, whether the parent closes it or simply
    // ends, so the child does not outlive the benchmark.
    while (::read(control, &byte, 1) > 0) {
    }
  }
  // Leaves without the exit handlers and stream buffers the child inherited from its parent.
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t megabytes = 200;
  std::size_t files = 100;
  int rounds = 3;
  // Flags are taken in pairs with their values. A last flag without a value is ignored, and an
  // unknown one is skipped together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--megabytes") megabytes = std::strtoull(argv[i + 1], nullptr, 10);
    else if (flag == "--files") files = std::strtoull(argv[i + 1], nullptr, 10);
    else if (flag == "--rounds") rounds = std::atoi(argv[i + 1]);
  }

  // Forked before any thread exists.
  int reportPipe[2], controlPipe[2];
  if (::pipe(reportPipe) != 0 || ::pipe(controlPipe) != 0) return 1;
  // Each side then closes the pipe ends it does not use. This is needed, not just tidy: a reader
  // sees end of input only when every copy of the write end is closed, including the copy made by
  // the fork.
  pid_t child = ::fork();
  if (child == 0) {
    ::close(reportPipe[0]);
    ::close(controlPipe[1]);
    serveFake(reportPipe[1], controlPipe[0]);
  }
  ::close(reportPipe[1]);
  ::close(controlPipe[0]);
  std::string urls;
  char buffer[512];
  for (ssize_t n; (n = ::read(reportPipe[0], buffer, sizeof buffer)) > 0;) urls.append(buffer, static_cast<std::size_t>(n));
  std::string api = urls.substr(0, urls.find('\n'));
  // The child sends the two URLs with a newline after each, so the rest after the first newline is
  // the content URL plus one newline, which pop_back removes.
  std::string content = urls.substr(urls.find('\n') + 1);
  content.pop_back();

  char pattern[] = "/tmp/skanvo-bench-dropbox-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  fs::path scratch = pattern;
  fs::path file = scratch / "large.pdf";
  {
    std::ofstream out(file, std::ios::binary);
    // The fixed seed gives the same bytes in each run, so results for the same size can be
    // compared.
    std::mt19937_64 random(52);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    // Each pass writes 131,072 words of 8 bytes, or 1,048,576 bytes, so the default of 200 makes a
    // file of 209,715,200 bytes.
    for (std::uint64_t m = 0; m < megabytes; ++m) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }

  auto account = std::make_shared<HXCloudAccount>(HXCloudDropboxFake::kAccountId, HXCloudDropboxFake::kEmail, HXCloudService::dropbox);
  std::vector<double> ours, peers, ratios;
  long worstGrowth = 0;
  for (int round = 0; round < rounds; ++round) {
    auto session = HXCloudDropboxSession::make(account, clientFor(api, content));
    auto waiter = std::make_shared<Waiter>();
    session->setCloudSessionDelegate(waiter);
    // The round number keeps the names apart, as it does for the curl copies, so no round uploads
    // onto a file of an earlier one.
    auto record = HXCloudFile::make("Round " + std::to_string(round) + ".pdf", false, false);
    record->setFileDataPath(file);
    // The order matters: the resident size is read, the peak is reset, and only then does the
    // upload start. With 20,480 kB before and a peak of 61,440 kB the growth is 40,960 kB, printed
    // as 40.0 MB.
    long idle = statusKilobytes("VmRSS:");
    resetPeak();
    auto start = Clock::now();
    session->upload(record, nullptr, false);
    waiter->wait();
    double mine = seconds(start);
    long growth = statusKilobytes("VmHWM:") - idle;
    if (!waiter->ok) return 1;

    // The curl time covers both processes with their start-up, and reading the session id between
    // them.
    start = Clock::now();
    std::string begin = "curl -s -o " + (scratch / "start.json").string() + " -X POST -H 'Authorization: Bearer " +
                        HXCloudDropboxFake::kAccessToken + "' -H 'Content-Type: application/octet-stream' -H 'Dropbox-API-Arg: " +
                        R"({"close":false})" + "' --data-binary @" + file.string() + " " + content + "/files/upload_session/start";
    if (std::system(begin.c_str()) != 0) return 1;
    std::ifstream started(scratch / "start.json");
    std::string answer((std::istreambuf_iterator<char>(started)), std::istreambuf_iterator<char>());
    // Cuts from "pid_" up to the last quote of the answer: {"session_id":"pid_7"} gives pid_7. The
    // id therefore has to be the last quoted text in it.
    auto id = answer.substr(answer.find("pid_"), answer.rfind('"') - answer.find("pid_"));
    // The first request carried the whole file, so the offset is the full file size and this
    // request has an empty body.
    std::string finish = "curl -s -o /dev/null -X POST -H 'Authorization: Bearer " + std::string(HXCloudDropboxFake::kAccessToken) +
                         "' -H 'Content-Type: application/octet-stream' -H 'Dropbox-API-Arg: {\"cursor\":{\"session_id\":\"" + id +
                         "\",\"offset\":" + std::to_string(fs::file_size(file)) + "},\"commit\":{\"path\":\"/curl " +
                         std::to_string(round) + ".pdf\",\"mode\":\"add\"}}' --data-binary '' " + content +
                         "/files/upload_session/finish";
    if (std::system(finish.c_str()) != 0) return 1;
    double peer = seconds(start);
    ours.push_back(mine);
    peers.push_back(peer);
    ratios.push_back(mine / peer);
    worstGrowth = std::max(worstGrowth, growth);
    std::printf("upload round %d: session %.3f s, curl %.3f s, ratio %.3f, peak growth %.1f MB\n", round + 1, mine, peer,
                mine / peer, growth / 1024.0);
  }
  // The median is the element at half the count: index 1 of 3 rounds, and the upper of the two
  // middle ones when the count is even. One slow round thus hardly moves it.
  std::sort(ratios.begin(), ratios.end());
  std::printf("upload %llu MB: median ratio session / curl %.3f (goal <= 1.3); worst peak growth %.1f MB (goal <= 64)\n",
              static_cast<unsigned long long>(megabytes), ratios[ratios.size() / 2], worstGrowth / 1024.0);

  char byte = 0;
  // A write of zero bytes puts nothing in the pipe; it is the close after it that ends the child's
  // read loop. The child is then waited for, so the fake is gone before the scratch folder is
  // removed and the moves are timed.
  if (::write(controlPipe[1], &byte, 0) < 0) return 1;
  ::close(controlPipe[1]);
  ::waitpid(child, nullptr, 0);
  fs::remove_all(scratch);

  // Moves, against a fake in this process.
  for (int checks : {-1, 2}) {
    HXCloudDropboxFake fake;
    // A negative count lets the batch finish at once; 2 makes the session ask again, with the job
    // done at the third check.
    fake.setMoveChecksBeforeCompletion(checks);
    fake.addFolder("/Archive");
    std::vector<HXCloudFilePtr> records;
    for (std::size_t i = 0; i < files; ++i) {
      std::string name = "Doc " + std::to_string(i) + ".pdf";
      std::string body = "%PDF-" + std::to_string(i);
      fake.addFile("/Scans/" + name, body);
      auto record = HXCloudFile::make(name, false, false);
      // The record has to describe the file as the fake holds it, so the version is the hash of
      // the same body that was passed to addFile. The bodies differ by their number, and so do the
      // hashes.
      record->setFileUploadStatus(PlistDictionary{{"documentId", name}, {"version", HXCloudDropboxFake::contentHash(body)}});
      records.push_back(record);
    }
    auto session = HXCloudDropboxSession::make(account, clientFor(fake.apiURL(), fake.contentURL()));
    auto waiter = std::make_shared<Waiter>();
    session->setCloudSessionDelegate(waiter);
    auto from = HXCloudFile::make("Scans", true, false);
    from->setPath("/Scans");
    auto to = HXCloudFile::make("Archive", true, false);
    to->setPath("/Archive");
    auto start = Clock::now();
    session->move(records, from, to);
    waiter->wait();
    double took = seconds(start);
    // wait() returns at the first report; the pause gives a surplus one time to arrive and be
    // counted before the figures are printed. The time was taken before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::printf("batch move of %zu files (%s): %zu moved, %d report(s), %zu requests, at most %d in flight, %.3f s\n", files,
                checks < 0 ? "completed at once" : "completed at the third check", waiter->moved, waiter->answers,
                fake.requests().size(), fake.model().maxRequestsInFlight(), took);
  }
  {
    HXCloudDropboxFake fake;
    fake.addFolder("/Archive");
    std::vector<HXCloudFilePtr> records;
    std::vector<std::size_t> paired;
    for (std::size_t i = 0; i < files; ++i) {
      std::string name = "Doc " + std::to_string(i) + ".pdf";
      fake.addFile("/Scans/" + name, "%PDF-" + std::to_string(i));
      records.push_back(HXCloudFile::make(name, false, false));
      // Holds indexes into records, not records; here each file is to be moved, so it runs from 0
      // to files - 1.
      paired.push_back(i);
    }
    auto client = clientFor(fake.apiURL(), fake.contentURL());
    std::mutex mutex;
    std::condition_variable changed;
    int reports = 0;
    std::size_t moved = 0;
    auto start = Clock::now();
    // The first callback starts one move and answers through done; the second receives the files
    // moved once the fan-out reports. Both capture locals of this block by reference, so the block
    // must not be left before the report has come.
    HXCloudFanOutMoves(
        "com.HXCloud.BenchMoveQueue", records, paired,
        [&](std::size_t index, std::function<void(bool)> done) {
          client->rpc("files/move_v2",
                      nlohmann::json{{"from_path", "/Scans/" + records[index]->name()}, {"to_path", "/Archive/" + records[index]->name()}},
                      [done](const std::optional<nlohmann::json>& result, const auto& failure) { done(result && !failure); });
        },
        [&](std::vector<HXCloudFilePtr> m, std::vector<HXCloudFilePtr>) {
          std::lock_guard lock(mutex);
          ++reports;
          moved = m.size();
          changed.notify_all();
        },
        nullptr);
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return reports > 0; });
    }
    double took = seconds(start);
    // As for the batch, leaves time for a second report to show in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::printf("fan-out move of %zu files (one move_v2 each): %zu moved, %d report(s), at most %d in flight (goal <= 4), %.3f s\n",
                files, moved, reports, fake.model().maxRequestsInFlight(), took);
  }
  return 0;
}
