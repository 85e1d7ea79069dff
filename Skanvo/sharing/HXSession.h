// Skanvo/sharing/HXSession.h — the remote-account session layer: one session lists, uploads,
// downloads and deletes the files of one account, describes every file and folder by an
// attribute dictionary and reports every result to its delegate.
//
// Attribute dictionaries are shared, mutable objects (HXAttributesPtr): the report operations
// change the caller's own dictionaries, so a screen holding one always sees the latest status and
// progress. The keys and values are texts equal to their names; they are stored in files.
//
// Every operation is called on the main queue and reports on the main queue; a session keeps no
// connection open between operations. Delegates are held weakly: a released delegate is skipped.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Skanvo/core/HXFileHelpers.h"
#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"

// Keys beyond those of HXFileHelpers.h (name, type, size, date, resource URL, base URL, status).
inline constexpr const char* kHXFileKeyChainLookupKey = "kHXFileKeyChainLookupKey";
inline constexpr const char* kHXFileProgressInfoKey = "kHXFileProgressInfoKey";
inline constexpr const char* kHXFileProgressValueKey = "kHXFileProgressValueKey";
inline constexpr const char* kHXFileProgressExpectedContentLengthKey = "kHXFileProgressExpectedContentLengthKey";
inline constexpr const char* kHXFileTagsKey = "kHXFileTagsKey";
inline constexpr const char* kHXFileIsSharedKey = "kHXFileIsSharedKey";
// Status values beyond kHXFileStatusReady.
inline constexpr const char* kHXFileStatusUploading = "kHXFileStatusUploading";
inline constexpr const char* kHXFileStatusDownloading = "kHXFileStatusDownloading";
inline constexpr const char* kHXFileStatusDeleting = "kHXFileStatusDeleting";
inline constexpr const char* kHXFileStatusVoid = "kHXFileStatusVoid";
inline constexpr const char* kHXFileStatusStale = "kHXFileStatusStale";

using HXAttributesPtr = std::shared_ptr<PlistDictionary>;
inline HXAttributesPtr HXMakeAttributes(PlistDictionary values = {}) {
  return std::make_shared<PlistDictionary>(std::move(values));
}
// The text under `key`, or "" when absent.
std::string HXAttributeText(const PlistDictionary& attributes, const char* key);

class HXSession;
using HXSessionPtr = std::shared_ptr<HXSession>;

// Every method optional; sent on the main queue.
class HXSessionDelegate {
 public:
  virtual ~HXSessionDelegate() = default;
  virtual void sessionLoadedDirectory(HXSession& session, const std::vector<HXAttributesPtr>& contents) {
    (void)session, (void)contents;
  }
  virtual void sessionLoadDirectoryFailedWithError(HXSession& session, const NSError& error) {
    (void)session, (void)error;
  }
  virtual void sessionUploadedFileWithAttributesToFileWithAttributes(HXSession& session, const HXAttributesPtr& source,
                                                                     const HXAttributesPtr& destination) {
    (void)session, (void)source, (void)destination;
  }
  virtual void sessionUpdatedUploadProgressForFileWithAttributes(HXSession& session, const HXAttributesPtr& destination) {
    (void)session, (void)destination;
  }
  // `error` may be empty (the local files refuse uploads without one).
  virtual void sessionUploadFileWithAttributesToFileWithAttributesFailedWithError(
      HXSession& session, const HXAttributesPtr& source, const HXAttributesPtr& destination,
      const std::optional<NSError>& error) {
    (void)session, (void)source, (void)destination, (void)error;
  }
  virtual void sessionDownloadedFileWithAttributesToFileWithAttributes(HXSession& session,
                                                                       const HXAttributesPtr& source,
                                                                       const HXAttributesPtr& destination) {
    (void)session, (void)source, (void)destination;
  }
  virtual void sessionUpdatedDownloadProgressForFileWithAttributes(HXSession& session,
                                                                   const HXAttributesPtr& destination) {
    (void)session, (void)destination;
  }
  virtual void sessionDownloadFileWithAttributesToFileWithAttributesFailedWithError(
      HXSession& session, const HXAttributesPtr& source, const HXAttributesPtr& destination,
      const std::optional<NSError>& error) {
    (void)session, (void)source, (void)destination, (void)error;
  }
  virtual void sessionDeletedFileWithAttributes(HXSession& session, const HXAttributesPtr& item) {
    (void)session, (void)item;
  }
  virtual void sessionDeleteFileWithAttributesFailedWithError(HXSession& session, const HXAttributesPtr& item,
                                                              const std::optional<NSError>& error) {
    (void)session, (void)item, (void)error;
  }
};
using HXSessionDelegatePtr = std::shared_ptr<HXSessionDelegate>;

// What travels with a running transfer and comes back with its result (the delegate to tell,
// the source, and the destination; no destination for a deletion).
struct HXTransferRecord {
  std::weak_ptr<HXSessionDelegate> delegate;
  HXAttributesPtr source;
  HXAttributesPtr destination;
};

// What a listing or transfer returns, to be given back to cancelRequest. Sessions that answer
// before returning give none (nullptr).
class HXSessionRequest {
 public:
  virtual ~HXSessionRequest() = default;
};
using HXSessionRequestPtr = std::shared_ptr<HXSessionRequest>;

// The base class: defaults for every operation and the report operations of subclasses.
class HXSession : public std::enable_shared_from_this<HXSession> {
 public:
  virtual ~HXSession() = default;

  // YES for sessions of a server.
  virtual bool isRemote() const { return false; }
  // The account's root folder URL text; nullopt for a session without one.
  virtual std::optional<std::string> rootURL() const { return std::nullopt; }
  // Hands rootURL to `completion` at once.
  void getRootURL(const std::function<void(const std::optional<std::string>&)>& completion) const {
    completion(rootURL());
  }
  // {resource URL: `url`, type directory, the session's lookup when it has one}.
  HXAttributesPtr baseAttributesWithURL(const std::string& url) const;
  // {name, type file, base URL: the folder's resource URL, status Uploading, progress 0, lookup}.
  HXAttributesPtr uploadAttributesWithFilenameBaseAttributes(const std::string& fileName,
                                                             const PlistDictionary& folder) const;

  virtual HXSessionRequestPtr loadDirectoryWithAttributesDelegate(const HXAttributesPtr& folder,
                                                                  const HXSessionDelegatePtr& delegate) {
    (void)folder, (void)delegate;
    return nullptr;
  }
  virtual HXSessionRequestPtr deleteFileWithAttributesDelegate(const HXAttributesPtr& item,
                                                               const HXSessionDelegatePtr& delegate) {
    (void)item, (void)delegate;
    return nullptr;
  }
  virtual HXSessionRequestPtr uploadFileWihAttributesToDestinationWithAttrbutesDelegate(
      const HXAttributesPtr& source, const HXAttributesPtr& destination, const HXSessionDelegatePtr& delegate) {
    (void)source, (void)destination, (void)delegate;
    return nullptr;
  }
  virtual HXSessionRequestPtr downloadFileWithAttributesToDestinationWithAttributesDelegate(
      const HXAttributesPtr& source, const HXAttributesPtr& destination, const HXSessionDelegatePtr& delegate) {
    (void)source, (void)destination, (void)delegate;
    return nullptr;
  }
  // Nothing in the app creates remote folders: does nothing on every session.
  virtual HXSessionRequestPtr createDirectoryInParentDirectoryNameDelegate(const HXAttributesPtr& parent,
                                                                           const std::string& name,
                                                                           const HXSessionDelegatePtr& delegate) {
    (void)parent, (void)name, (void)delegate;
    return nullptr;
  }
  // Stops the request `handle` names; its delegate hears nothing more of it.
  virtual void cancelRequest(const HXSessionRequestPtr& handle) { (void)handle; }

  const std::optional<PlistDictionary>& keychainLookup() const { return keychainLookup_; }
  void setKeychainLookup(std::optional<PlistDictionary> lookup) { keychainLookup_ = std::move(lookup); }

  // The report operations (for subclasses, and for the screens' tests): each changes the record's dictionaries in place, then tells its
  // delegate (when it is still alive).
  void uploadDidFinishWithUserInfoNewResourceURLNewDateNewSize(const HXTransferRecord& record,
                                                               const std::optional<std::string>& newResourceURL,
                                                               const std::optional<PlistValue>& newDate,
                                                               const std::optional<PlistValue>& newSize);
  void updateUploadProgressWithUserInfo(float progress, const HXTransferRecord& record);
  void uploadWithUserInfoFailedWithError(const HXTransferRecord& record, const std::optional<NSError>& error);
  void downloadDidFinishWithUserInfo(const HXTransferRecord& record);
  void updateDownloadProgressWithUserInfo(float progress, const HXTransferRecord& record);
  void downloadWithUserInfoFailedWithError(const HXTransferRecord& record, const std::optional<NSError>& error);
  void deletedFileWithUserInfo(const HXTransferRecord& record);
  void deleteFileWithUserInfoDidFailWithError(const HXTransferRecord& record, const std::optional<NSError>& error);

 private:
  std::optional<PlistDictionary> keychainLookup_;
};
