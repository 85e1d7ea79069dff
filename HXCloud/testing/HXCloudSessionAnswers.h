// HXCloud/testing/HXCloudSessionAnswers.h — a session delegate for tests that records what a cloud
// session answered (one event name per report, with the files, error and progress it carried) and
// lets the test wait for a number of answers.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "HXCloud/core/HXCloudError.h"
#include "HXCloud/core/HXCloudFile.h"
#include "HXCloud/core/HXCloudSession.h"

// Collects a session's answers and progress; wait() blocks until `count` answers have come.
struct HXCloudSessionAnswers : HXCloudSessionDelegate, HXCloudProgressDelegate {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  std::vector<HXCloudFilePtr> folders, moved, notMoved;
  HXCloudFilePtr file;
  HXCloudErrorPtr error;

  // The answer handlers below store what they carry before they call this, so a test woken by the
  // new event finds those fields already set. The mutex taken here also makes those earlier writes
  // visible to the waiting thread.
  void record(const std::string& event) {
    std::lock_guard lock(mutex);
    events.push_back(event);
    changed.notify_all();
  }
  // Counts every event since construction, not just those after the call: answers that came
  // earlier satisfy it at once, and a second answer needs wait(2). On timeout it returns false.
  bool wait(std::size_t count = 1, double seconds = 20) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return events.size() >= count; });
  }
  // wait() has released the mutex before it is locked again here, which matters because std::mutex
  // is not recursive. A timeout fails the expectation but execution goes on, so "(none)" is
  // returned for an empty list.
  std::string only() {
    EXPECT_TRUE(wait());
    std::lock_guard lock(mutex);
    return events.empty() ? "(none)" : events[0];
  }
  // No success handler resets `error`, so after a failure followed by a success this still gives
  // the earlier code.
  std::optional<HXCloudError::ErrorCode> code() const { return error ? std::optional<HXCloudError::ErrorCode>(error->errorCode()) : std::nullopt; }

  void cloudSessionDidLoadFolders(const HXCloudSessionPtr&, const std::vector<HXCloudFilePtr>& f, const HXCloudFilePtr&) override {
    folders = f;
    record("folders");
  }
  void cloudSessionLoadFoldersFailedWithError(const HXCloudSessionPtr&, const HXCloudErrorPtr& e) override {
    error = e;
    record("foldersFailed");
  }
  void cloudSessionDidUploadFile(const HXCloudSessionPtr&, const HXCloudFilePtr& f) override {
    file = f;
    record("uploaded");
  }
  void cloudSessionUploadFailedForFile(const HXCloudSessionPtr&, const HXCloudFilePtr&, const HXCloudErrorPtr& e) override {
    error = e;
    record("uploadFailed");
  }
  void cloudSessionDidRenameFile(const HXCloudSessionPtr&, const HXCloudFilePtr& f) override {
    file = f;
    record("renamed");
  }
  void cloudSessionRenameFailedForFile(const HXCloudSessionPtr&, const HXCloudFilePtr&, const HXCloudErrorPtr& e) override {
    error = e;
    record("renameFailed");
  }
  // One event covers both lists, so "moved" is recorded even when every file ended up in
  // `notMoved`.
  void cloudSessionDidMoveFiles(const HXCloudSessionPtr&, const std::vector<HXCloudFilePtr>& m,
                                const std::vector<HXCloudFilePtr>& n) override {
    moved = m;
    notMoved = n;
    record("moved");
  }
  // Progress adds no event and wakes nobody, so it never counts towards wait().
  void cloudSessionCurrentUploadedBytes(const HXCloudSessionPtr&, std::int64_t sent, std::int64_t total) override {
    std::lock_guard lock(mutex);
    progress.emplace_back(sent, total);
  }
};
