/*
 * Holds the decisions and helpers that cloud sessions share: which listed item is a file's remote
 * copy, what an upload or rename does next, whether a name may go into a path, and a fan-out that
 * moves files a few at a time. For an upload the session asks HXCloudPlanUpload first; when that
 * calls for a search, the outcome of HXCloudFindRemoteCopy leads into HXCloudPlanAfterSearch. The
 * planning functions send nothing themselves and only return a choice for the session to act on.
 * The fan-out works across threads, and its queued blocks share one FanOut object.
 */
#include "HXCloud/services/HXCloudSessionCommon.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <system_error>

#include "platform/net/NSJSONSerialization.h"

using Code = HXCloudError::ErrorCode;

std::optional<std::string> HXCloudWantedHash(const HXCloudFile& file) {
  if (file.localVersion()) return file.localVersion();
  return file.getVersionFromUploadStatus();
}

bool HXCloudSameFingerprint(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // Two absent fingerprints do not match, so a listed item without a hash is never taken for a
  // file without a version. The size check must come first because std::equal reads as many
  // characters of b as a has.
  if (!a || !b || a->size() != b->size()) return false;
  return std::equal(a->begin(), a->end(), b->begin(), [](char x, char y) {
    // The cast is needed because std::tolower is undefined for a negative char. "AB12" and "ab12"
    // compare equal.
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

HXCloudRemoteCopyMatch HXCloudFindRemoteCopy(const std::vector<HXCloudRemoteCandidate>& items,
                                             const std::optional<std::string>& wantedHash,
                                             const std::string& wantedName, bool checkFileVersion) {
  // A name match is only remembered, since a later item may still match by hash. With a.pdf
  // (another hash) at 0 and b.pdf (the wanted hash) at 1, a search for a.pdf sets named to 0 and
  // then returns index 1 without a conflict.
  std::optional<std::size_t> named;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    if (!item.isFile) continue;
    if (HXCloudSameFingerprint(item.hash, wantedHash)) return {i, false};
    if (item.name == wantedName) named = i;
  }
  if (!named) return {};
  return {named, checkFileVersion};
}

HXCloudUploadPlan HXCloudPlanUpload(const HXCloudFile& file) {
  if (file.isFolder()) return HXCloudUploadPlan::createFolder;
  if (!file.localVersion() && !file.fileUploadStatus()) return HXCloudUploadPlan::sendNew;
  return HXCloudUploadPlan::searchFirst;
}

bool HXCloudFirstUploadReplaces(const HXCloudFile& file, bool overwriteExistingFile) {
  return overwriteExistingFile || file.name() == kHXCloudSettingsFileName;
}

// A find without an error leads to skip when the file has a localVersion. That holds only if the
// search ran with checkFileVersion true, where a match by name alone arrives as a fileConflict
// error instead. A file known only by its upload status replaces the found item.
HXCloudAfterSearch HXCloudPlanAfterSearch(bool found, const HXCloudErrorPtr& error, bool hasLocalVersion,
                                          bool overwriteExistingFile) {
  if (error) {
    bool conflict = error->errorCode() == Code::fileConflict;
    return conflict && found && overwriteExistingFile ? HXCloudAfterSearch::replaceFound : HXCloudAfterSearch::fail;
  }
  if (!found) return HXCloudAfterSearch::sendNew;
  return hasLocalVersion ? HXCloudAfterSearch::skip : HXCloudAfterSearch::replaceFound;
}

HXCloudRenamePlan HXCloudPlanRename(bool found, const HXCloudErrorPtr& error, bool overwriteExistingFile) {
  if (error) {
    bool conflict = error->errorCode() == Code::fileConflict;
    // Unlike the upload decision, this does not look at `found`: a conflict that may be
    // overwritten is sent over even if the search passed no item along.
    return conflict && overwriteExistingFile ? HXCloudRenamePlan::sendOver : HXCloudRenamePlan::fail;
  }
  return found ? HXCloudRenamePlan::renameInPlace : HXCloudRenamePlan::sendAgain;
}

Result<std::filesystem::path> HXCloudFreshPDF(const HXCloudSession::CreatePDFBlock& createPDFBlock) {
  const NSError noPDF("com.halvorix.HXCloud", static_cast<long>(Code::fileUpload),
                      "No PDF of the document could be written to send again.");
  if (!createPDFBlock) return noPDF;
  auto path = createPDFBlock();
  if (!path || path->empty()) return noPDF;
  // The error_code overload keeps a failing file system query from throwing; it then returns false
  // and the caller gets noPDF.
  std::error_code ec;
  std::filesystem::path file(*path);
  if (!std::filesystem::is_regular_file(file, ec)) return noPDF;
  return file;
}

namespace {

// The shared state of one fan-out; `mutex` guards every field below it.
struct FanOut {
  std::vector<HXCloudFilePtr> files;
  // Each value must be a valid index into `files`, which is read without a range check. Files that
  // no entry names are reported as not moved.
  std::vector<std::size_t> paired;
  std::function<void(std::size_t, std::function<void(bool)>)> send;
  std::function<void(std::vector<HXCloudFilePtr>, std::vector<HXCloudFilePtr>)> report;
  DispatchQueuePtr reportQueue;
  DispatchQueuePtr workQueue;

  std::mutex mutex;
  std::size_t next = 0;       // the next entry of `paired` to send
  std::size_t answered = 0;
  std::vector<HXCloudFilePtr> moved;
};

void finishFanOut(const std::shared_ptr<FanOut>& fan) {
  // `moved` is read without the lock here and in the queued report. This works because
  // finishFanOut runs only after the last answer, or when there was nothing to send, so no answer
  // still writes to it.
  auto notMoved = HXCloudFilesNotIn(fan->files, fan->moved);
  fan->reportQueue->async([fan, notMoved] { fan->report(fan->moved, notMoved); });
}

// Starts the request of one entry of `paired`, taken under the lock by the caller.
void sendOne(const std::shared_ptr<FanOut>& fan, std::size_t entry) {
  std::size_t index = fan->paired[entry];
  // A second call of the done callback for the same entry is ignored. Counted twice, it would
  // raise `answered` too early and let the report run while another request is outstanding.
  auto once = std::make_shared<HXCloudOnce>();
  // Each send starts from a new block on the work queue, so a send that answers at once does not
  // nest the next one inside its own call.
  fan->workQueue->async([fan, index, once] {
    fan->send(index, [fan, index, once](bool moved) {
      if (!once->claim()) return;
      std::optional<std::size_t> following;
      bool last = false;
      {
        std::lock_guard lock(fan->mutex);
        if (moved) fan->moved.push_back(fan->files[index]);
        ++fan->answered;
        // Each answer starts at most one new request, which keeps the number in flight from
        // growing. With 6 entries, 0 to 3 start first, the first two answers start 4 and 5, and
        // the later answers find next at 6 and start none.
        if (fan->next < fan->paired.size()) following = fan->next++;
        // Compared under the lock so that exactly one answer sees the full count. An entry taken
        // as `following` is still unanswered, so `last` is false whenever `following` is set.
        last = fan->answered == fan->paired.size();
      }
      if (following) sendOne(fan, *following);
      if (last) finishFanOut(fan);
    });
  });
}

}  // namespace

void HXCloudFanOutMoves(const std::string& queueLabel, std::vector<HXCloudFilePtr> files, std::vector<std::size_t> paired,
                        std::function<void(std::size_t, std::function<void(bool)>)> send,
                        std::function<void(std::vector<HXCloudFilePtr>, std::vector<HXCloudFilePtr>)> report,
                        DispatchQueuePtr reportQueue) {
  auto fan = std::make_shared<FanOut>();
  fan->files = std::move(files);
  fan->paired = std::move(paired);
  fan->send = std::move(send);
  fan->report = std::move(report);
  fan->reportQueue = reportQueue ? std::move(reportQueue) : DispatchQueue::global(DispatchQoS::Background);
  fan->workQueue = DispatchQueue::makeConcurrent(queueLabel);
  if (fan->paired.empty()) {
    finishFanOut(fan);
    return;
  }
  std::vector<std::size_t> first;
  {
    // The first entries are taken under the lock but sent after it is released, because answers to
    // them may come on other threads and need the same lock.
    std::lock_guard lock(fan->mutex);
    while (fan->next < fan->paired.size() && first.size() < kHXCloudMaxMovesInFlight) first.push_back(fan->next++);
  }
  for (auto entry : first) sendOne(fan, entry);
}

std::vector<HXCloudFilePtr> HXCloudFilesNotIn(const std::vector<HXCloudFilePtr>& all,
                                              const std::vector<HXCloudFilePtr>& moved) {
  std::vector<HXCloudFilePtr> rest;
  for (const auto& file : all)
    if (std::find(moved.begin(), moved.end(), file) == moved.end()) rest.push_back(file);
  return rest;
}

std::optional<std::string> HXCloudSettingsFolderReference(const PlistData& content, const std::string& key) {
  auto parsed = NSJSONSerialization::JSONObjectWithData(content);
  if (!parsed.ok()) return std::nullopt;
  const PlistDictionary* object = parsed->asDictionary();
  if (!object || object->empty()) return std::nullopt;
  auto found = object->find(key);
  if (found == object->end()) return std::nullopt;
  if (auto text = found->second.asString()) return std::string(*text);
  return std::nullopt;
}

bool HXCloudIsSafeRemoteName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Reading the bytes as unsigned char lets UTF-8 names pass: "é" is 0xC3 0xA9, and as negative
  // signed chars both bytes would count as below 0x20.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  return true;
}
