/*
 * Lists and deletes files under one root folder and reports the results to a delegate. Both
 * operations first turn the item's resource URL into a local path and go on only if that path lies
 * inside the root; listing accepts the root itself, deletion does not. Listing answers within the
 * call, while deletion marks the item and finishes later on the main queue. Uploads go straight to
 * the failure report.
 */
#include "Skanvo/sharing/HXFileManagerSession.h"

#include <algorithm>
#include <system_error>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/AppHome.h"

namespace fs = std::filesystem;

namespace {

// The folder's own path with every symbolic link resolved as far as it exists, so that a link
// inside the root cannot lead a deletion outside it.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : out;
}

NSError outsideRootError(const std::string& url) {
  return NSError(kSKCocoaErrorDomain, 513, "\"" + url + "\" is not inside the local files.");
}

}  // namespace

HXFileManagerSession::HXFileManagerSession() : HXFileManagerSession(AppHome::documentDirectory()) {}

HXFileManagerSession::HXFileManagerSession(fs::path root) : root_(std::move(root)) {}

std::optional<std::string> HXFileManagerSession::rootURL() const {
  return URL::fileURLWithPath(root_.string(), true).absoluteString();
}

// Compares resolved paths, so a root that is itself reached through a link still matches its
// items. Every refusal gives the same error, quoting the URL as it was passed in.
Result<fs::path> HXFileManagerSession::pathInsideRoot(const std::string& url, bool allowRoot) const {
  auto parsed = URL::URLWithString(url);
  if (!parsed || !parsed->isFileURL()) return outsideRootError(url);
  std::string raw = parsed->path();
  // System calls end a path at the first NUL, so the path checked here and the path acted on could
  // otherwise differ.
  if (raw.find('\0') != std::string::npos) return outsideRootError(url);
  fs::path root = resolved(root_);
  fs::path item = fs::path(raw).lexically_normal();
  // The item itself is not resolved: deleting a link inside the root removes the link only.
  fs::path parent = resolved(item.has_filename() ? item.parent_path() : item.parent_path().parent_path());
  // A path ending in a slash has no filename and is resolved as a whole. Otherwise only the parent
  // was resolved, and the last name is put back as given.
  fs::path whole = item.has_filename() ? parent / item.filename() : resolved(item);
  if (whole == root) {
    if (allowRoot) return root;
    return outsideRootError(url);
  }
  // Compares whole path components, not characters: with the root /a/Documents, /a/Documents2/x
  // stops at the second name and is refused, although its text begins the same.
  auto [rootEnd, wholeIt] = std::mismatch(root.begin(), root.end(), whole.begin(), whole.end());
  if (rootEnd != root.end()) return outsideRootError(url);
  // Looks at the raw path because normalizing has already folded ".." away, without regard to
  // links. So a/../b under the root is refused even though it would normalize to b.
  for (const auto& part : fs::path(raw)) {
    if (part == "..") return outsideRootError(url);
  }
  return whole;
}

HXSessionRequestPtr HXFileManagerSession::loadDirectoryWithAttributesDelegate(const HXAttributesPtr& folder,
                                                                              const HXSessionDelegatePtr& delegate) {
  auto path = pathInsideRoot(folder ? HXAttributeText(*folder, kHXResourceURLKey) : std::string(), true);
  if (!path) {
    if (delegate) delegate->sessionLoadDirectoryFailedWithError(*this, path.error());
    return nullptr;
  }
  auto listed = HXDirectoryContents(path->string());
  if (!listed) {
    if (delegate) delegate->sessionLoadDirectoryFailedWithError(*this, listed.error());
    return nullptr;
  }
  std::vector<HXAttributesPtr> contents;
  for (const auto& entry : *listed) {
    if (!entry.asDictionary()) continue;
    auto attributes = HXMakeAttributes(*entry.asDictionary());
    if (keychainLookup()) (*attributes)[kHXFileKeyChainLookupKey] = *keychainLookup();
    contents.push_back(std::move(attributes));
  }
  if (delegate) delegate->sessionLoadedDirectory(*this, contents);
  return nullptr;
}

HXSessionRequestPtr HXFileManagerSession::uploadFileWihAttributesToDestinationWithAttrbutesDelegate(
    const HXAttributesPtr& source, const HXAttributesPtr& destination, const HXSessionDelegatePtr& delegate) {
  uploadWithUserInfoFailedWithError(HXTransferRecord{delegate, source, destination}, std::nullopt);
  return nullptr;
}

HXSessionRequestPtr HXFileManagerSession::deleteFileWithAttributesDelegate(const HXAttributesPtr& item,
                                                                           const HXSessionDelegatePtr& delegate) {
  if (!item) return nullptr;
  (*item)[kHXFileStatusKey] = kHXFileStatusDeleting;
  HXTransferRecord record{delegate, item, nullptr};
  // The pending deletion does not keep the session alive. If the session goes away within the
  // delay, nothing is removed or reported. The session must be owned by a shared_ptr, or
  // shared_from_this() throws.
  std::weak_ptr<HXSession> weak = shared_from_this();
  DispatchQueue::main()->asyncAfter(0.1, [weak, record] {
    auto self = std::static_pointer_cast<HXFileManagerSession>(weak.lock());
    if (!self) return;
    // The path is worked out when the deletion runs, not when it was requested, so the check sees
    // the folder as it is now.
    auto path = self->pathInsideRoot(HXAttributeText(*record.source, kHXResourceURLKey), false);
    if (!path) return self->deleteFileWithUserInfoDidFailWithError(record, path.error());
    std::error_code ec;
    // remove_all returns 0 without an error when nothing was there, which is reported as ENOENT.
    // On an error it returns the largest value instead of 0, so ec has to be tested as well.
    if (fs::remove_all(*path, ec) == 0 || ec) {
      NSError error(kSKPosixErrorDomain, ec ? ec.value() : ENOENT,
                    "\"" + path->filename().string() + "\" could not be removed: " +
                        (ec ? ec.message() : std::string("No such file or directory")));
      return self->deleteFileWithUserInfoDidFailWithError(record, error);
    }
    self->deletedFileWithUserInfo(record);
  });
  return nullptr;
}
