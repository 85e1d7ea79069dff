// HXCloud/services/HXCloudSessionCommon.h — what every service session shares, as small
// functions each session calls with its own requests around them:
//
//   HXCloudWantedHash / HXCloudSameFingerprint   which fingerprint finds the remote copy
//   HXCloudFindRemoteCopy                         the walk over a folder listing for that copy
//   HXCloudPlanUpload / HXCloudPlanAfterSearch    the upload decision
//   HXCloudPlanRename                             what a rename does with the search's answer
//   HXCloudFreshPDF                               the rename's fresh PDF, checked before it is sent
//   HXCloudUploadProgress                         cumulative byte counts turned into deltas
//   HXCloudFanOutMoves                            one move request per file, at most four at once,
//                                                 one report
//   HXCloudSettingsFolderReference                the folder reference of a settings file
//   HXCloudIsSafeRemoteName                       names that may be joined into a remote path
//   HXCloudOnce                                   the guard of "exactly one report"
//
// None keeps state between calls except the two small objects, and each says who may touch it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "HXCloud/core/HXCloudError.h"
#include "HXCloud/core/HXCloudFile.h"
#include "HXCloud/core/HXCloudSession.h"
#include "platform/base/Error.h"
#include "platform/dispatch/DispatchQueue.h"

// The fingerprint that names the remote copy of `file`: its localVersion, else the "version" its
// upload status recorded; none when neither is there.
std::optional<std::string> HXCloudWantedHash(const HXCloudFile& file);

// Whether two fingerprints name the same content: both present and equal without regard to
// letter case.
bool HXCloudSameFingerprint(const std::optional<std::string>& a, const std::optional<std::string>& b);

// One listed item as the search sees it.
struct HXCloudRemoteCandidate {
  std::string name;
  std::optional<std::string> hash;
  bool isFile = true;  // folders (and anything else that is not a file) are skipped
};

// What the search found: the index of the item in the listing, and whether it was found only by
// its name while a content check was asked for (the copy was changed elsewhere: file_conflict).
struct HXCloudRemoteCopyMatch {
  std::optional<std::size_t> index;
  bool conflict = false;
};

// Walks `items` in the service's order: the first file whose hash equals `wantedHash`
// (HXCloudSameFingerprint) ends the walk; otherwise the LAST file named exactly `wantedName`
// (case-sensitive) is the answer, a conflict when `checkFileVersion` is true. Nothing matching
// gives no index.
HXCloudRemoteCopyMatch HXCloudFindRemoteCopy(const std::vector<HXCloudRemoteCandidate>& items,
                                             const std::optional<std::string>& wantedHash,
                                             const std::string& wantedName, bool checkFileVersion);

// The first step of an upload.
enum class HXCloudUploadPlan {
  createFolder,  // the record is a folder: create it
  sendNew,       // a first upload (no localVersion, no upload status): send without searching
  searchFirst,   // look for the remote copy first, then HXCloudPlanAfterSearch
};
HXCloudUploadPlan HXCloudPlanUpload(const HXCloudFile& file);

// Whether a first upload replaces a file of the same name: with overwriteExistingFile, and always
// for the settings file.
bool HXCloudFirstUploadReplaces(const HXCloudFile& file, bool overwriteExistingFile);

// What an upload does with the search's answer.
enum class HXCloudAfterSearch {
  fail,          // report the search's error (also a conflict without overwriteExistingFile)
  sendNew,       // nothing found: create the file without replacing anything
  replaceFound,  // replace the found item's content
  skip,          // the found item holds this very content: send nothing, report it as uploaded
};
HXCloudAfterSearch HXCloudPlanAfterSearch(bool found, const HXCloudErrorPtr& error, bool hasLocalVersion,
                                          bool overwriteExistingFile);

// What a rename does with the search's answer (the sessions that rename a found copy in place and
// send the document again only when it is gone or, with overwriteExistingFile, changed).
enum class HXCloudRenamePlan {
  fail,           // report the search's error
  renameInPlace,  // the copy is there: rename it
  sendAgain,      // the copy is gone: send a fresh PDF as a new file, then rename
  sendOver,       // the copy was changed elsewhere and may be replaced: send over it, then rename
};
HXCloudRenamePlan HXCloudPlanRename(bool found, const HXCloudErrorPtr& error, bool overwriteExistingFile);

// Calls `createPDFBlock` and checks what it gives: the path of a readable regular file, or an
// error (file_upload) when it gives nothing or such a file is not there.
Result<std::filesystem::path> HXCloudFreshPDF(const HXCloudSession::CreatePDFBlock& createPDFBlock);

// Turns the cumulative byte counts a transfer reports into the bytes sent since the previous
// report: the first report is taken as it stands. Never reset, since a session serves one file.
// Touched only from the progress reports of the one running upload, which come in order.
class HXCloudUploadProgress {
 public:
  std::int64_t delta(std::int64_t cumulative) {
    std::int64_t sent = previous_ ? cumulative - *previous_ : cumulative;
    previous_ = cumulative;
    return sent;
  }

 private:
  std::optional<std::int64_t> previous_;
};

// The most move requests a fan-out keeps outstanding.
inline constexpr std::size_t kHXCloudMaxMovesInFlight = 4;

// Sends one move per entry of `paired` (indices into `files`), never more than
// kHXCloudMaxMovesInFlight outstanding: `send(index, done)` starts the request for files[index]
// and calls `done(moved)` once when it is answered. When every request has been answered,
// `report(moved, notMoved)` runs exactly once on `reportQueue`: the files moved, in the order
// their answers came, and every other passed file. No thread waits: the next request starts from
// the answer that frees its place. An empty `paired` reports at once.
void HXCloudFanOutMoves(const std::string& queueLabel, std::vector<HXCloudFilePtr> files, std::vector<std::size_t> paired,
                        std::function<void(std::size_t index, std::function<void(bool moved)> done)> send,
                        std::function<void(std::vector<HXCloudFilePtr> moved, std::vector<HXCloudFilePtr> notMoved)> report,
                        DispatchQueuePtr reportQueue);

// The files of `all` that are not in `moved` (compared by identity), in the order of `all`.
std::vector<HXCloudFilePtr> HXCloudFilesNotIn(const std::vector<HXCloudFilePtr>& all,
                                              const std::vector<HXCloudFilePtr>& moved);

// The folder reference a settings file's content names: `key`'s value when the content is a
// non-empty JSON object and that value is a string; none otherwise.
std::optional<std::string> HXCloudSettingsFolderReference(const PlistData& content, const std::string& key);

// Whether `name` may be joined into a remote path as one name: not empty, not "." or "..", no
// "/" or "\\", no control character (below 0x20, or 0x7F).
bool HXCloudIsSafeRemoteName(const std::string& name);

// True for exactly one caller: the guard each operation keeps so that it reports once, whichever
// of its paths gets there first. Thread-safe.
class HXCloudOnce {
 public:
  bool claim() { return !done_.exchange(true); }

 private:
  std::atomic<bool> done_{false};
};
