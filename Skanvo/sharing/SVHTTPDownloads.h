// Skanvo/sharing/SVHTTPDownloads.h — the export files the Wi-Fi download page hands out: one PDF
// or archive per document and format, made once and shared by every download while the document
// stays unchanged, each download reading its own open descriptor of it.
//
// An export is never rewritten in place: a changed document gets a fresh file in a fresh folder,
// and the older one is unlinked, so a download under way keeps reading the whole file it opened.
// Several requests for the same export at once wait for the one that makes it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/Error.h"

inline constexpr const char* kSVHTTPDownloadsErrorDomain = "com.halvorix.Skanvo.SVHTTPDownloads";
enum : long {
  SVHTTPDownloadsNotServedError = 1,  // no such document, it cannot be opened or exported, or it is not served this way
  SVHTTPDownloadsCancelledError = 2,  // the server is stopping
};

class SVHTTPDownloads {
 public:
  enum class Format { PDF, Archive };

  struct Download {
    int fileDescriptor = -1;  // owned by the caller
    std::uint64_t size = 0;
    std::string fileName;     // NAME.pdf or NAME.skv
  };

  // Exports go into folders under `folder`, which this object owns and removes when destroyed.
  explicit SVHTTPDownloads(std::filesystem::path folder);
  ~SVHTTPDownloads();
  SVHTTPDownloads(const SVHTTPDownloads&) = delete;
  SVHTTPDownloads& operator=(const SVHTTPDownloads&) = delete;

  // An open descriptor of the export of the package `package` in `format`. The document is
  // opened and closed on the main queue; this thread waits meanwhile (in slices, giving up with
  // SVHTTPDownloadsCancelledError once `cancelled` says so). A document with a password is never
  // given out as its archive (the archive holds its pages unprotected); its PDF is protected by
  // the password. Fails with SVHTTPDownloadsNotServedError otherwise. Call from a worker thread,
  // never the main one; thread-safe.
  [[nodiscard]] Result<Download> open(const std::filesystem::path& package, Format format,
                                      const std::function<bool()>& cancelled);

  // How many exports were made so far (each made once per unchanged document and format).
  std::size_t exportsMade() const;

 private:
  struct Entry;
  struct Made {
    std::filesystem::path file;
    bool passwordProtected = false;
  };
  Result<Made> exportNow(const std::filesystem::path& package, Format format, const std::filesystem::path& into,
                         const std::function<bool()>& cancelled);

  std::filesystem::path folder_;
  mutable std::mutex mutex_;  // guards entries_, exports_ and the entries' fields
  std::condition_variable changed_;
  std::map<std::pair<std::string, Format>, std::shared_ptr<Entry>> entries_;
  std::size_t exports_ = 0;
  std::uint64_t nextFolder_ = 0;
};
