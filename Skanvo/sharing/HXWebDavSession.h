// Skanvo/sharing/HXWebDavSession.h — the session of a WebDAV account (service types 3 and 7):
// PROPFIND (Depth 1) lists a folder, PUT uploads a file streamed from disk, GET downloads into a
// file, DELETE deletes, all through the app's one WebDAV client (platform/net/SKWebDAV.h).
//
// Every request carries the account's credential (Digest, or Basic over https and to this
// machine only, never to the host of a redirect) and its certificate setting (checked for type
// 3, not for type 7); transfers may idle 120 seconds. Results arrive on the main queue. A running
// transfer reports its progress every 0.5 seconds, not on every byte.
//
// What a reply means:
// - A listing answers with the folder's children in the reply's order; the folder's own entry is
//   dropped, and so is any entry outside the folder or whose name could not serve as a file or
//   folder name ("", ".", "..", a "/", a control character). Sizes are 64-bit; dates are the
//   "modificationdate" or, where the server gives only that, the standard "getlastmodified"
//   (both UTC). Refused credentials (401, or the body "Account Error: Inactive" / "Account
//   Error: Nonexistent") are error 200 "Bad Credentials"; no connection is NSURLErrorDomain
//   -1009; any other error status, or a body that is not XML, is an error, never an empty list.
// - An upload or deletion succeeds on a 2xx answer only; a download only on 200, and writes
//   nothing to its destination otherwise. A refused request reports SKWebDAV::statusError (401:
//   error 200).
// - A new listing replaces a running one, and cancelRequest stops a request: neither the replaced
//   nor the cancelled request reports anything, and its progress stops with it.
//
// Main queue only. Destroying the session cancels whatever it still runs.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Skanvo/sharing/HXSession.h"
#include "platform/base/URL.h"
#include "platform/net/NSURLSession.h"

class HXWebDavSession : public HXSession {
 public:
  // initWithURL:path:port:username:password:validatesCertificate:useIDiskFormat: — `url` the
  // account's "scheme://host" (trailing "/" removed), `path` its percent-encoded server path,
  // `port` nullopt or 0 for none. With the iDisk format only the user name's part before its
  // first "@" is kept.
  HXWebDavSession(const std::string& url, const std::string& path, std::optional<int> port,
                  const std::string& username, const std::string& password, bool validatesCertificate,
                  bool useIDiskFormat);
  ~HXWebDavSession() override;

  bool isRemote() const override { return true; }
  // "<url><path>/".
  std::optional<std::string> rootURL() const override;

  HXSessionRequestPtr loadDirectoryWithAttributesDelegate(const HXAttributesPtr& folder,
                                                          const HXSessionDelegatePtr& delegate) override;
  HXSessionRequestPtr uploadFileWihAttributesToDestinationWithAttrbutesDelegate(
      const HXAttributesPtr& source, const HXAttributesPtr& destination, const HXSessionDelegatePtr& delegate) override;
  HXSessionRequestPtr downloadFileWithAttributesToDestinationWithAttributesDelegate(
      const HXAttributesPtr& source, const HXAttributesPtr& destination, const HXSessionDelegatePtr& delegate) override;
  HXSessionRequestPtr deleteFileWithAttributesDelegate(const HXAttributesPtr& item,
                                                       const HXSessionDelegatePtr& delegate) override;
  void cancelRequest(const HXSessionRequestPtr& handle) override;

  // `url` sent to the session's port: "scheme://host:port/" and each path component encoded,
  // each followed by "/" (the last one dropped with `removeTrailingSlash`); no query or fragment.
  // `url` itself when the session has no port.
  URL urlAddingPortRemoveTrailingSlash(const URL& url, bool removeTrailingSlash) const;

  const std::string& url() const { return url_; }
  const std::string& path() const { return path_; }
  std::optional<int> port() const { return port_; }
  const std::string& username() const { return username_; }
  bool validatesSecureCert() const { return validatesSecureCert_; }

  // Seconds between progress reports (0.5; tests may shorten it).
  void setProgressInterval(double seconds) { progressInterval_ = seconds; }

  // What a listing of `folder` reports for an answer of HTTP `status` with `body`: the entries, or
  // the error (bad credentials, a refusal, a body that is not XML). (The reading step of a
  // listing, for its tests.)
  Result<std::vector<HXAttributesPtr>> resultOfListingReply(long status, const PlistData& body,
                                                            const PlistDictionary& folder) const;
  // The entries of a multistatus `body` (no status or credential checks).
  Result<std::vector<HXAttributesPtr>> contentsOfListingReply(const PlistData& body, const PlistDictionary& folder) const;

  struct Request;

 private:
  // The URL a request for the resource URL text `text` goes to; nullopt when it is no http(s)
  // URL of this account's server.
  std::optional<URL> requestURL(const std::string& text, bool removeTrailingSlash) const;
  std::optional<SKURLCredential> credential() const;
  void tickProgress(const std::shared_ptr<Request>& request, bool upload);

  std::string url_;
  std::string path_;
  std::optional<int> port_;
  std::string username_;
  std::string password_;
  bool validatesSecureCert_ = true;
  double progressInterval_ = 0.5;
  NSURLSessionPtr http_;
  std::weak_ptr<Request> listing_;  // the running listing, replaced by the next one
};
